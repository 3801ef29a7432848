#include "render/fill_iface.h"
#include "render/fill_local.h"

const FillerEntry fillerTable[FILLER_COUNT] = {
    {"Gouraud", fillGouraud, fillGouraudScalar},
    {"Gouraud-add", fillGouraudAdd, fillGouraudAddScalar},
    {"Gouraud-blend", fillGouraudBlend, fillGouraudBlendScalar},
    {"cut-out", fillCutout, fillCutoutScalar},
    {"map-add", fillMapAdd, fillMapAddScalar},
    {"texture", fillTexture, fillTextureScalar},
    {"texture-add", fillTextureAdd, fillTextureAddScalar},
    {"quarter", fillQuarter, fillQuarterScalar},
    {"projected", fillProjected, fillProjectedScalar},
    {"texture-highlight", fillTextureHighlight, fillTextureHighlightScalar},
    {"quarter-highlight", fillQuarterHighlight, fillQuarterHighlightScalar},
    {"bump-highlight", fillBumpHighlight, fillBumpHighlightScalar},
    {"mip-texture", fillMipTexture, fillMipTextureScalar},
    {"mip-add", fillMipAdd, fillMipAddScalar},
    {"mip-blend", fillMipBlend, fillMipBlendScalar},
    {"mip-projected", fillMipProjected, fillMipProjectedScalar},
    {"mip-highlight", fillMipHighlight, fillMipHighlightScalar},
    {"mip-quarter-highlight", fillMipQuarterHighlight, fillMipQuarterHighlightScalar},
    {"mip-bump-highlight", fillMipBumpHighlight, fillMipBumpHighlightScalar},
};
