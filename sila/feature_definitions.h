// The feature definitions this server implements, as the build embedded them
// from sila/features/ (the same files its wire was made from).
#pragma once

#include <span>
#include <string_view>

namespace sila {

struct FeatureDefinition {
    std::string_view qualifiedIdentifier; // "org.silastandard/core/SiLAService/v1"
    std::string_view protoFile;           // "SiLAService.proto", as the generated descriptors name it
    std::string_view text;                // the FDL as served
};

[[nodiscard]] std::span<const FeatureDefinition> featureDefinitions();

} // namespace sila
