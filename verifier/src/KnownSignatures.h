#pragma once

#include "Bytes.h"
#include "EcKey.h"
#include "Records.h"

#include <optional>
#include <vector>

namespace merlocard::verifier {

// What EarlySignatures found, and what it needs to go on as records arrive.
struct KnownSignatures {
    struct Outcome {
        const Curve* curve;
        Bytes point;
        Bytes data;
        Bytes signature;
        bool holds;
    };

    // Whether the key made the signature over the data, when exactly that was checked early.
    std::optional<bool> outcome(const EcKey& key, ByteView data, ByteView signature) const;

    void take(const Record& record);

    std::vector<Outcome> outcomes;
    std::optional<EcKey> cardSignKey; // from the latest C101, unchecked
    // The latest data record's file and value, until its signature record follows.
    std::optional<std::uint16_t> pendingFid;
    Bytes pendingValue;
};

} // namespace merlocard::verifier
