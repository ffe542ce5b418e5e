// What the bundle's two sources share and nothing else sees.
#pragma once

namespace plat {

// Empties the answers Bundle::bundleContainingAddress keeps: after a library's code is closed,
// another may be loaded at its addresses.
void forgetBundlesContainingAddresses();

} // namespace plat
