// The bundle's one export: the descriptor of the one plug-in it holds.

#include "Lv2Plugin.h"

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (std::uint32_t index)
{
    return index == 0 ? &vt::lv2::Plugin::descriptor : nullptr;
}
