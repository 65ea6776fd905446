// The OpenAPI 3 description of the network interface, served at
// /api/openapi.json.
#pragma once

#include <string_view>

[[nodiscard]] std::string_view openApiDocument();
