// The network interface: HTTP with JSON on ADDR:PORT, off unless asked for.
// Loopback (127.0.0.1, ::1) needs no token; any other address requires the
// bearer token of the start directory's api-token. Requests are read whole
// before a worker sees them and limited in size, time, rate and connections
// (request_intake.h); what a web page may not send is in browser_checks.h;
// the calls are in api_request.h, the document served at /api/openapi.json.
#pragma once

#include <functional>
#include <string>

// The operator's own certificate and key (PEM files) for HTTPS off loopback,
// the same that the SiLA 2 server is given; empty: the start directory's.
struct ApiCertificate {
    std::string certificateFile;
    std::string keyFile;
    // Hears that the kept self-signed certificate was made anew, and why.
    std::function<void(const std::string&)> say;
};

// Starts listening on its own threads, `listening` the address and port it
// listens on (port 0 lets the system choose), after "https://" when it
// serves TLS; false with `why` set when the address is malformed, the token
// or the certificate cannot be had or the port cannot be bound.
bool startApiServer(const std::string& listen, const std::string& startDirectory, std::string& why,
                    std::string& listening, const ApiCertificate& certificate = {});
// Ends every stream and call and stops listening.
void stopApiServer();

// The stream's clients at most, and the size of the pool serving requests.
inline constexpr int apiStreamLimit = 8;
inline constexpr int apiWorkerThreads = 32;
