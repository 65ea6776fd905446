// The server's TLS certificate and key. Unless the operator names files of
// their own, a self-signed certificate is made on the first start and kept in
// the start directory (sila-certificate.pem, sila-key.pem mode 0600): CN SiLA2,
// SAN DNS:SiLA2 and the listening addresses, and the server UUID as ASCII in
// the extension 1.3.6.1.4.1.58583, as SiLA 2 clients look for it. A key that
// others may read is refused. A kept one is made anew, and the caller told
// why, when it no longer serves: its key is gone or does not fit it, it ran
// out, it carries another server UUID, or its SAN does not name an address it
// is to serve (the listening address changed: 127.0.0.1 to 0.0.0.0, a new
// address from DHCP); the new one names the old addresses too, so two
// listeners on different addresses of one start directory keep to one.
#pragma once

#include <string>
#include <vector>

namespace sila {

inline constexpr const char* certificateFileName = "sila-certificate.pem";
inline constexpr const char* keyFileName = "sila-key.pem";
inline constexpr const char* serverUuidExtension = "1.3.6.1.4.1.58583";

struct Credentials {
    std::string certificatePem;
    std::string keyPem;
    bool selfSigned = false; // then discovery passes the certificate on as its CA
    std::string renewed; // why the kept one was made anew, for the operator; empty when it was not
};

// `addresses`: numeric IP addresses for the SAN of a certificate made now.
bool loadCredentials(const std::string& directory, const std::string& certificateFile, const std::string& keyFile,
                     const std::string& serverUuid, const std::vector<std::string>& addresses, Credentials& out,
                     std::string& why);

// The addresses a certificate made now names: `host`, or every address of
// the machine for a wildcard.
[[nodiscard]] std::vector<std::string> certificateAddresses(const std::string& host, bool wildcard);

// The server UUID that a certificate carries; empty when it carries none.
[[nodiscard]] std::string certificateServerUuid(const std::string& certificatePem);

} // namespace sila
