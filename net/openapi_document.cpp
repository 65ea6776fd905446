/*
 * Holds the interface's description as one JSON text built into the binary. The paths refer by
 * $ref to shared schemas and responses under components, so a change to Status reaches
 * /api/status, and a change to Refusal reaches each error answer that uses it. Nothing here is
 * generated from the handlers: codes, limits and field names are plain text, and a change in the
 * code that enforces them has to be repeated here by hand. The header's extern declaration gives
 * the constant external linkage; without that include a const at namespace scope would stay
 * private to this unit.
 */
#include "net/openapi_document.h"

// The raw string needs its json delimiter because the text itself contains a parenthesis followed
// by a quote, as in "(its Close button)", which would end a plain R"( literal. Inside it,
// backslashes reach the reader as they stand, so an escape has to be valid JSON and not C++. The
// nullable keyword belongs to OpenAPI 3.0 and is gone in 3.1, so the version line cannot be raised
// alone. The top-level security entry applies to each path that does not override it, and none
// does; that loopback listeners ask for no token is said in the description.
const std::string_view openApiDocument = R"json({
  "openapi": "3.0.3",
  "info": {
    "title": "DOSEL network interface",
    "version": "1.0",
    "description": "Drives one pump and one selection valve through the program's own windows. A call that the program would refuse is answered 409 with the text that the operator would read. Without --listen there is no interface; on 127.0.0.1 or ::1 no token is asked, on any other address every request needs the bearer token of the start directory's api-token file. Requests are limited to 64 KiB, 5 s and 50 per second per client address (burst 100)."
  },
  "components": {
    "securitySchemes": {"token": {"type": "http", "scheme": "bearer"}},
    "schemas": {
      "Refusal": {"type": "object", "required": ["code", "error"], "properties": {
        "code": {"type": "string", "description": "stable, for programs to test; new codes may come, so treat an unknown one by its status", "enum": ["malformed", "invalid_value", "token_required", "origin_refused", "not_found", "method_not_allowed", "request_timeout", "refused", "length_required", "body_too_large", "unsupported_media_type", "host_refused", "too_many_requests", "too_many_connections", "internal", "too_many_streams", "closing", "busy"]},
        "error": {"type": "string", "description": "for people: for a refusal the text that the operator would read"}}},
      "Done": {"type": "object", "properties": {"ok": {"type": "boolean"}}},
      "Direction": {"type": "string", "enum": ["dispense", "aspirate"], "default": "dispense"},
      "Port": {"type": "object", "properties": {"port": {"type": "string", "nullable": true, "example": "COM49"}, "open": {"type": "boolean", "description": "a device answers on it; false while it hangs up"}, "hung_up": {"type": "boolean", "description": "the device hung up and is looked for again"}}},
      "Status": {
        "type": "object",
        "properties": {
          "lamp": {"type": "string", "enum": ["none", "Aspirating", "Dispensing", "Waiting", "Ready", "Washing"]},
          "moving": {"type": "boolean"},
          "initialising": {"type": "boolean"},
          "method": {"type": "object", "properties": {
            "mode": {"type": "string", "enum": ["None", "Idle", "Active", "Editing"]},
            "rows": {"type": "integer"},
            "row": {"type": "integer", "nullable": true, "description": "the row started last, from 1"},
            "repetition": {"type": "integer", "description": "repetitions begun since the last reset"},
            "finished": {"type": "boolean"},
            "wait_ms": {"type": "integer"}}},
          "windows": {"type": "object", "properties": {"test": {"type": "boolean"}, "method": {"type": "boolean"}, "error": {"type": "boolean"}}},
          "ports": {"type": "object", "properties": {"pump": {"$ref": "#/components/schemas/Port"}, "valve": {"$ref": "#/components/schemas/Port"}}},
          "last_error": {"type": "string", "description": "the last refusal or device time-out"},
          "record_error": {"type": "string", "nullable": true, "description": "why the last run record that failed could not be written whole; null while every record was"}
        }
      }
    },
    "responses": {
      "Done": {"description": "done", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Done"}}}},
      "Malformed": {"description": "the body is not what the call takes", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Refusal"}}}},
      "Refused": {"description": "refused by the program, with the text it shows", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Refusal"}}}},
      "NoToken": {"description": "the bearer token is missing or wrong", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Refusal"}}}},
      "TooMany": {"description": "too many requests from this address; retry after a second", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Refusal"}}}}
    }
  },
  "security": [{"token": []}],
  "paths": {
    "/api/status": {"get": {"summary": "The lamp, the motion, the method, the windows, the ports and the last error",
      "responses": {"200": {"description": "status", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Status"}}}}, "401": {"$ref": "#/components/responses/NoToken"}, "429": {"$ref": "#/components/responses/TooMany"}}}},
    "/api/events": {"get": {"summary": "Server-Sent Events: \"status\" (a Status object, first the current one, then on every change), \"run\" (one event of a method run, the columns of its run record line as keys), \"closing\"",
      "responses": {"200": {"description": "the stream", "content": {"text/event-stream": {"schema": {"type": "string"}}}}, "503": {"description": "too many streams (8 at most)"}}}},
    "/api/openapi.json": {"get": {"summary": "This document", "responses": {"200": {"description": "OpenAPI 3"}}}},
    "/api/pump/run": {"post": {"summary": "Run at a flow, as the Test window's Dispense or Aspirate with Enable unticked; the Test window opens when it is closed",
      "requestBody": {"required": true, "content": {"application/json": {"schema": {"type": "object", "required": ["flow_ul_per_min"], "properties": {
        "flow_ul_per_min": {"type": "number", "minimum": 0}, "direction": {"$ref": "#/components/schemas/Direction"}}}}}},
      "responses": {"200": {"$ref": "#/components/responses/Done"}, "400": {"$ref": "#/components/responses/Malformed"}, "409": {"$ref": "#/components/responses/Refused"}}}},
    "/api/pump/move": {"post": {"summary": "Move a volume, as Dispense or Aspirate with Enable ticked",
      "requestBody": {"required": true, "content": {"application/json": {"schema": {"type": "object", "required": ["flow_ul_per_min", "volume_ul"], "properties": {
        "flow_ul_per_min": {"type": "number", "minimum": 0}, "volume_ul": {"type": "number", "minimum": 0}, "direction": {"$ref": "#/components/schemas/Direction"}}}}}},
      "responses": {"200": {"$ref": "#/components/responses/Done"}, "400": {"$ref": "#/components/responses/Malformed"}, "409": {"$ref": "#/components/responses/Refused"}}}},
    "/api/pump/stop": {"post": {"summary": "Stop: the Test window's Stop, or the Method window's Reset",
      "responses": {"200": {"$ref": "#/components/responses/Done"}, "409": {"$ref": "#/components/responses/Refused"}}}},
    "/api/valve": {"post": {"summary": "Turn the valve, as a valve row of a method does; refused while a method is loaded",
      "requestBody": {"required": true, "content": {"application/json": {"schema": {"type": "object", "required": ["position"], "properties": {
        "position": {"type": "integer", "minimum": 1, "maximum": 16, "description": "1 to 16; for kind two 1 (A) or 2 (B)"},
        "direction": {"type": "string", "enum": ["short", "cw", "ccw"], "default": "short"},
        "kind": {"type": "string", "enum": ["multi", "two"], "default": "multi"}}}}}},
      "responses": {"200": {"$ref": "#/components/responses/Done"}, "400": {"$ref": "#/components/responses/Malformed"}, "409": {"$ref": "#/components/responses/Refused"}}}},
    "/api/method": {"post": {"summary": "Load a method from the text of a .pmf file, as Open does; the Test window is closed first unless the pump moves",
      "requestBody": {"required": true, "content": {"application/json": {"schema": {"type": "object", "required": ["text"], "properties": {
        "name": {"type": "string", "default": "network.pmf", "description": "a file name that titles the method and its run record, never a path"},
        "text": {"type": "string", "description": "the file's text"}}}}}},
      "responses": {"200": {"$ref": "#/components/responses/Done"}, "400": {"$ref": "#/components/responses/Malformed"}, "409": {"$ref": "#/components/responses/Refused"}, "413": {"description": "over 64 KiB"}}}},
    "/api/method/close": {"post": {"summary": "Close the Method window (its Close button)",
      "responses": {"200": {"$ref": "#/components/responses/Done"}, "409": {"$ref": "#/components/responses/Refused"}}}},
    "/api/method/run": {"post": {"summary": "Run (the Run button), with Repeat ticked for repetitions other than 1",
      "requestBody": {"content": {"application/json": {"schema": {"type": "object", "properties": {
        "repetitions": {"type": "integer", "minimum": 0, "default": 1, "description": "0: until reset"}}}}}},
      "responses": {"200": {"$ref": "#/components/responses/Done"}, "400": {"$ref": "#/components/responses/Malformed"}, "409": {"$ref": "#/components/responses/Refused"}}}},
    "/api/method/reset": {"post": {"summary": "Reset (the Reset button): the pump stops, the method goes back to its start",
      "responses": {"200": {"$ref": "#/components/responses/Done"}, "409": {"$ref": "#/components/responses/Refused"}}}},
    "/api/method/event": {"post": {"summary": "Event (the Event button); ignored while the pump moves, as the button is",
      "responses": {"200": {"$ref": "#/components/responses/Done"}, "409": {"$ref": "#/components/responses/Refused"}}}}
  }
})json";
