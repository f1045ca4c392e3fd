/*
 * Keeps each generation's roots in its own vector, plus every RootInfo in the order added. Lookups
 * scan linearly and return pointers into those vectors.
 */
#include "RootStore.h"

namespace merlocard::verifier {
namespace {

template <typename Root>
std::vector<const Root*> named(const std::vector<Root>& roots, const KeyIdentifier& identifier)
{
    std::vector<const Root*> found;
    for (const Root& root : roots) {
        if (root.info.keyIdentifier == identifier) {
            // The pointer is into the vector; a later add may reallocate it, so a result must be
            // used before the next add.
            found.push_back(&root);
        }
    }
    return found;
}

} // namespace

void RootStore::add(Gen1Root root)
{
    // The info is copied before the root is moved in.
    installed.push_back(root.info);
    gen1.push_back(std::move(root));
}

void RootStore::add(Gen2Root root)
{
    installed.push_back(root.info);
    gen2.push_back(std::move(root));
}

std::vector<const Gen1Root*> RootStore::gen1Named(const KeyIdentifier& identifier) const
{
    return named(gen1, identifier);
}

std::vector<const Gen2Root*> RootStore::gen2Named(const KeyIdentifier& identifier) const
{
    return named(gen2, identifier);
}

} // namespace merlocard::verifier
