#pragma once
// Defined by the source that cmake/EmbedAssets.cmake generates from the front-end build output;
// every program links exactly one such source.

#include "framework/assets.hpp"

namespace framework {

AssetTable embedded_asset_table();

}  // namespace framework
