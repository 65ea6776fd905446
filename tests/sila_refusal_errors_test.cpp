// The command layer's refusals as SiLA 2 errors: within a feature one code is
// one defined error and back, each error is one the feature defines, and a
// code the feature has no error for is never passed off as another's.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sila/feature_definitions.h"
#include "sila/refusal_errors.h"

namespace {

std::string_view definitionOf(std::string_view feature) {
    for (const sila::FeatureDefinition& definition : sila::featureDefinitions())
        if (definition.qualifiedIdentifier == feature) return definition.text;
    return {};
}

bool definesError(std::string_view fdl, std::string_view error) {
    const std::string element = "<DefinedExecutionError>\n    <Identifier>" + std::string(error) + "</Identifier>";
    return fdl.find(element) != std::string_view::npos;
}

// The serialized SiLAError that the status carries (base64 on the wire): its
// identifier and message stand in it as they are.
std::string decoded(const grpc::Status& status);

struct FeatureTable {
    const char* feature;
    std::span<const sila::RefusalError> errors;
};

TEST(SilaRefusalErrors, EachCodeIsOneDefinedErrorOfItsFeature) {
    const FeatureTable tables[] = {
        {"org.dosel/dispensing/PumpController/v1", sila::pumpRefusalErrors()},
        {"org.dosel/dispensing/MethodRunner/v1", sila::methodRefusalErrors()},
        {"org.dosel/dispensing/ValveController/v1", sila::valveRefusalErrors()},
    };
    const std::set<std::string_view> layerCodes(std::begin(cmd::code::all), std::end(cmd::code::all));
    for (const FeatureTable& table : tables) {
        SCOPED_TRACE(table.feature);
        const std::string_view fdl = definitionOf(table.feature);
        ASSERT_FALSE(fdl.empty());
        std::set<std::string_view> codes;
        std::set<std::string_view> errors;
        for (const sila::RefusalError& entry : table.errors) {
            EXPECT_TRUE(layerCodes.contains(entry.code)) << entry.code << " is no code of the command layer";
            EXPECT_TRUE(definesError(fdl, entry.error)) << entry.error << " is not defined";
            EXPECT_TRUE(codes.insert(entry.code).second) << entry.code << " twice";
            EXPECT_TRUE(errors.insert(entry.error).second) << entry.error << " stands for two codes";
            const auto status = sila::refusalError(table.feature, table.errors, cmd::refused(entry.code, "why"));
            const std::string error = decoded(status);
            EXPECT_NE(error.find(std::string(table.feature) + "/DefinedExecutionError/" + std::string(entry.error)),
                      std::string::npos);
            EXPECT_NE(error.find("why"), std::string::npos);
        }
        // A code without an error of its own stays itself.
        const auto status = sila::refusalError(table.feature, table.errors, cmd::refused(cmd::code::unsavedChanges, "Save?"));
        const std::string error = decoded(status);
        EXPECT_NE(error.find("Save? (unsaved_changes)"), std::string::npos);
        EXPECT_EQ(error.find("DefinedExecutionError"), std::string::npos);
    }
}

std::string decoded(const grpc::Status& status) {
    const std::string& text = status.error_message();
    std::string bytes;
    // Base64, as the wire carries it.
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const std::size_t value = alphabet.find(c);
        if (value == std::string_view::npos) break;
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    return bytes;
}

} // namespace
