// The editor's timer repaints the wear view and nothing else, and stops before
// the editor's members are torn down.

#include "EditorTestSupport.h"

#include <map>
#include <vector>

using namespace vt::test;

namespace
{
// Every area a component was asked to repaint, per component.
using RepaintLog = std::map<const juce::Component*, std::vector<juce::Rectangle<int>>>;

// Stands in for a component's image cache, which JUCE tells about every repaint
// of the component; these tests only count, they never render.
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    RepaintRecorder (juce::Component& c, std::shared_ptr<RepaintLog> l) : component (c), log (std::move (l)) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return invalidate (component.getLocalBounds()); }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        (*log)[&component].push_back (area);
        return true;
    }
    void releaseResources() override {}

private:
    juce::Component& component;
    std::shared_ptr<RepaintLog> log;
};

void recordRepaintsBelow (juce::Component& component, const std::shared_ptr<RepaintLog>& log)
{
    component.setCachedComponentImage (new RepaintRecorder (component, log));
    for (auto* child : component.getChildren())
        if (dynamic_cast<EditorPanel*> (child) != nullptr)
            recordRepaintsBelow (*child, log);
        else
            child->setCachedComponentImage (new RepaintRecorder (*child, log));
}

// Records repaints of the editor, its panel and each of their children from now on.
std::shared_ptr<RepaintLog> recordRepaints (VantorEditor& editor)
{
    auto log = std::make_shared<RepaintLog>();
    recordRepaintsBelow (editor, log);
    log->clear(); // installing a cache repaints its component
    return log;
}

WearView* wearViewOf (VantorEditor& editor)
{
    return findChild<WearView> (*findChild<EditorPanel> (editor));
}

size_t repaintsOf (const RepaintLog& log, const juce::Component* component)
{
    const auto entry = log.find (component);
    return entry == log.end() ? 0 : entry->second.size();
}

void expectOnlyWearViewRepainted (VantorEditor& editor, const RepaintLog& log)
{
    auto* wearView = wearViewOf (editor);
    for (const auto& [component, areas] : log)
    {
        if (component == wearView)
            for (const auto& area : areas)
                EXPECT_EQ (area, wearView->getLocalBounds()) << "the whole wear view";
        else if (component->isParentOf (wearView))
            for (const auto& area : areas)
                EXPECT_EQ (area, component->getLocalArea (wearView, wearView->getLocalBounds()))
                    << "the panel and the editor only pass the wear view's repaint on";
        else
            ADD_FAILURE() << "repainted: " << component->getName() << " " << component->getBounds().toString();
    }
}
} // namespace

TEST (EditorTimer, TickRepaintsTheWholeWearViewOnly)
{
    OpenEditor open;
    auto& editor = *open.editor;
    editor.setVisible (true);
    EXPECT_TRUE (editor.isTimerRunning());
    EXPECT_EQ (editor.getTimerInterval(), 33);

    const auto log = recordRepaints (editor);
    editor.timerCallback();
    EXPECT_EQ (repaintsOf (*log, wearViewOf (editor)), 1u);
    EXPECT_EQ (repaintsOf (*log, &editor), 1u);
    expectOnlyWearViewRepainted (editor, *log);
}

TEST (EditorTimer, RunningTimerKeepsRepaintingTheWearView)
{
    OpenEditor open;
    auto& editor = *open.editor;
    editor.setVisible (true);
    runMessageLoopFor (0); // whatever construction queued

    const auto log = recordRepaints (editor);
    runMessageLoopFor (250);
    // About 7 ticks in 250 ms; a loaded machine may deliver fewer.
    EXPECT_GE (repaintsOf (*log, wearViewOf (editor)), 2u);
    expectOnlyWearViewRepainted (editor, *log);
}

TEST (EditorTimer, NoRepaintOnceDestructionHasBegun)
{
    // Watches one of the first controls the editor destroys, and there gives a still
    // running timer every chance to fire.
    struct DestructionWatcher : juce::ComponentListener
    {
        void componentBeingDeleted (juce::Component&) override
        {
            timerRunning = editor->isTimerRunning();
            const auto before = repaintsOf (*log, wearView);
            runMessageLoopFor (120);
            repaintsDuringDestruction = repaintsOf (*log, wearView) - before;
            called = true;
        }

        VantorEditor* editor = nullptr;
        const WearView* wearView = nullptr;
        std::shared_ptr<RepaintLog> log;
        bool called = false;
        bool timerRunning = true;
        size_t repaintsDuringDestruction = 0;
    };

    DestructionWatcher watcher;
    {
        OpenEditor open;
        open.editor->setVisible (true);
        watcher.editor = open.editor;
        watcher.wearView = wearViewOf (*open.editor);
        watcher.log = recordRepaints (*open.editor);
        findButton (open.panel(), "Clear Loop")->addComponentListener (&watcher);

        runMessageLoopFor (100);
        ASSERT_GE (repaintsOf (*watcher.log, watcher.wearView), 1u) << "the timer was running";
    }

    ASSERT_TRUE (watcher.called);
    EXPECT_FALSE (watcher.timerRunning);
    EXPECT_EQ (watcher.repaintsDuringDestruction, 0u);
}
