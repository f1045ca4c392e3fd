#pragma once

#include "verifier/Roots.h"

#include "EcKey.h"
#include "RsaKey.h"

#include <vector>

namespace merlocard::verifier {

struct Gen1Root {
    RootInfo info;
    RsaKey key;
};

struct Gen2Root {
    RootInfo info;
    EcKey key;
};

struct RootStore {
    std::vector<Gen1Root> gen1;
    std::vector<Gen2Root> gen2;
    std::vector<RootInfo> installed; // both kinds, in the order added

    void add(Gen1Root root);
    void add(Gen2Root root);
    // Those of the key identifier, in the order added.
    std::vector<const Gen1Root*> gen1Named(const KeyIdentifier& identifier) const;
    std::vector<const Gen2Root*> gen2Named(const KeyIdentifier& identifier) const;
};

} // namespace merlocard::verifier
