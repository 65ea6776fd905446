// The SiLA 2 server: gRPC over TLS on ADDR:PORT, announced by DNS-SD, with the
// features of sila/features/. A narrow interface of plain types, so the server
// can live in a module of its own that is loaded only when it is asked for.
#pragma once

#include <functional>
#include <string>

struct SilaServerOptions {
    std::string listen;          // ADDR:PORT; port 0 lets the system choose
    std::string startDirectory;  // where the server UUID, name and certificate are kept
    std::string certificateFile; // the operator's own certificate and key (PEM);
    std::string keyFile;         // both empty: a self-signed one is made and kept
    bool insecure = false;       // no TLS, for development only
    bool discovery = true;
    // A login (AuthenticationService) asked for on loopback too; any other
    // address always asks for one.
    bool login = false;
    int tokenLifetimeS = 3600;
    // Hears what the operator should know (warnings), on any thread.
    std::function<void(const std::string&)> say;
};

// Starts serving on its own threads; `listening` the address and port. False
// with `why` when the address is malformed, the certificate or the identity
// cannot be had, or the port cannot be bound.
bool startSilaServer(const SilaServerOptions& options, std::string& why, std::string& listening);
// Ends every call and stream and stops listening; running commands are
// stopped as the operator's Stop would.
void stopSilaServer();
