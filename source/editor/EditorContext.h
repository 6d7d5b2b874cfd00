#pragma once

#include "EditorViews.h"
#include "ParameterStore.h"
#include "PresetManager.h"
#include "TapeActions.h"

namespace vt
{
// The controls as the editor moves them: a store whose every change the host
// hears of, with a user's drag bracketed as one gesture so a host writing
// automation records it as one move.
class EditorControls : public ParameterStore
{
public:
    virtual void beginGesture (std::size_t control) = 0;
    virtual void endGesture (std::size_t control) = 0;
};

// All the editor works on, handed to it by whichever shell opens it: the editor
// knows the instance only through these, never as a processor or a plug-in of
// any format.
struct EditorContext
{
    EditorControls& controls;
    PresetManager& presets;
    const PublishedDisplay& display;
    InstanceSeed& seed;
    TapeActions& tape;
};
} // namespace vt
