/*
 * Supplies the certificate and private key a server presents over TLS, either from the operator's
 * two files or from a self-signed pair kept in a directory. loadCredentials steers it: it reads
 * the kept pair, has unfit judge it against the server's UUID and addresses, and on any objection
 * has makeSelfSigned build a new one, whose key is stored before its certificate. Addresses are
 * compared as text, so both sides must first have the form inet_ntop gives. Failures come back as
 * false with a sentence in `why`, while a reason for renewal is no failure and goes to the caller
 * in `out.renewed`.
 */
#include "sila/certificate.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ifaddrs.h>
#include <memory>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/file_replace.h"

namespace sila {

namespace {

// The free function is a template argument, so the deleter carries no state. unique_ptr does not
// call it for null, so a failed OpenSSL constructor needs no special care.
template <class T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using Extension = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;
using Object = std::unique_ptr<ASN1_OBJECT, Freer<ASN1_OBJECT, ASN1_OBJECT_free>>;
using OctetString = std::unique_ptr<ASN1_OCTET_STRING, Freer<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>>;

// In seconds this is 3650 * 24 * 3600 = 315,360,000, which fits even a 32-bit long.
constexpr long validDays = 3650;
// Bounds what readPem allocates: a file of 65,536 bytes is still read, one of 65,537 is refused.
constexpr std::size_t pemLimit = 64 * 1024;

// The file whole, when it is a regular file of at most pemLimit bytes;
// `secret` files must be the user's own and closed to everyone else.
bool readPem(const std::string& path, bool secret, std::string& out, std::string& why) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = path + " could not be read: " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    // The checks ask the open descriptor, not the path, so they hold for the very file that is
    // read, even if the path is replaced meanwhile.
    bool good = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= static_cast<off_t>(pemLimit);
    if (!good) why = path + " is no certificate or key file";
    // Any permission bit for group or others refuses the file: 0640 & 077 leaves 040, while 0600 &
    // 077 leaves 0. The owner must be the effective user, so another user's key is refused
    // whatever its mode.
    if (good && secret && ((info.st_mode & 077) != 0 || info.st_uid != geteuid())) {
        why = path + " may be read by others: make it yours with mode 0600";
        good = false;
    }
    if (good) {
        out.assign(static_cast<std::size_t>(info.st_size), '\0');
        // One read must bring the whole size seen by fstat; a shorter one is a failure, so no
        // truncated PEM is passed on. An empty file passes here as an empty string.
        good = read(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
        if (!good) why = path + " could not be read whole";
    }
    close(fd);
    return good;
}

// Made afresh with mode 0600 from the start, so the key is never readable by
// others, not even for a moment.
bool writeKey(const std::string& path, const std::string& pem, std::string& why) {
    // O_EXCL refuses a name that exists, so the old key has to go first. The result may be
    // ignored: a missing file is fine, and one that cannot be removed makes the open fail.
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // fsync comes before success is reported, so the key has been flushed when the caller goes on
    // to replace the certificate.
    bool good = fd >= 0 && write(fd, pem.data(), pem.size()) == static_cast<ssize_t>(pem.size()) && fsync(fd) == 0;
    if (!good) why = path + " could not be written: " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return good;
}

// Null when the text holds no readable certificate; of several in one PEM only the first is taken.
// The BIO reads the string in place, without a copy.
Certificate parseCertificate(const std::string& pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return Certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

std::string textOf(BIO* bio) {
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the text is copied out before the caller
    // frees the BIO.
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string{};
}

std::string certificateText(X509* certificate) {
    Bio bio(BIO_new(BIO_s_mem()));
    return bio && PEM_write_bio_X509(bio.get(), certificate) == 1 ? textOf(bio.get()) : std::string{};
}

std::string keyText(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    // Without a cipher or passphrase the key is written as unencrypted PEM, so its privacy rests
    // on the file mode that writeKey sets.
    return bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1
               ? textOf(bio.get())
               : std::string{};
}

bool addExtension(X509* certificate, X509V3_CTX& context, int nid, const std::string& value) {
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    // X509_add_ext appends a copy (-1 is the end), so the extension made here is still ours to
    // free.
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// The UUID's characters become the extension's content directly, with no ASN.1 string type around
// them. certificateServerUuid reads them back the same way, so the two must change together.
bool addUuidExtension(X509* certificate, const std::string& uuid) {
    Object oid(OBJ_txt2obj(serverUuidExtension, 1));
    OctetString value(ASN1_OCTET_STRING_new());
    if (!oid || !value ||
        ASN1_OCTET_STRING_set(value.get(), reinterpret_cast<const unsigned char*>(uuid.data()),
                              static_cast<int>(uuid.size())) != 1)
        return false;
    // The 0 marks the extension as not critical: a client that does not know it may ignore it
    // instead of rejecting the certificate.
    Extension extension(X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), 0, value.get()));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// An address as inet_ntop writes it, so that two spellings of one compare equal.
std::string canonical(const std::string& address) {
    std::array<unsigned char, sizeof(in6_addr)> bytes{};
    std::array<char, INET6_ADDRSTRLEN> text{};
    // For example "2001:DB8:0:0::1" becomes "2001:db8::1". Text that is neither IPv4 nor IPv6
    // comes back as it was.
    if (inet_pton(AF_INET, address.c_str(), bytes.data()) == 1)
        return inet_ntop(AF_INET, bytes.data(), text.data(), text.size()) != nullptr ? text.data()
                                                                                     : address;
    if (inet_pton(AF_INET6, address.c_str(), bytes.data()) == 1)
        return inet_ntop(AF_INET6, bytes.data(), text.data(), text.size()) != nullptr ? text.data()
                                                                                      : address;
    return address;
}

// The IP addresses that the certificate's SAN names.
std::vector<std::string> namedAddresses(X509* certificate) {
    std::vector<std::string> out;
    // Null when the certificate has no SAN; the loop is then skipped, and freeing null does
    // nothing.
    auto* names = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type != GEN_IPADD) continue;
        const int length = ASN1_STRING_length(name->d.iPAddress);
        std::array<char, INET6_ADDRSTRLEN> text{};
        // A SAN holds an address as raw bytes, 4 for IPv4 and 16 for IPv6; an entry of another
        // length is passed over.
        const int family = length == 4 ? AF_INET : length == 16 ? AF_INET6 : AF_UNSPEC;
        if (family != AF_UNSPEC &&
            inet_ntop(family, ASN1_STRING_get0_data(name->d.iPAddress), text.data(),
                      static_cast<socklen_t>(text.size())) != nullptr)
            out.emplace_back(text.data());
    }
    GENERAL_NAMES_free(names);
    return out;
}

// Each stage runs only if the one before succeeded, and a failure in any of them ends in the one
// message at the bottom. `addresses` must be IP addresses in text, since they are written as IP
// entries.
bool makeSelfSigned(const std::string& uuid, const std::vector<std::string>& addresses, Credentials& out,
                    std::string& why) {
    Key key(EVP_EC_gen("P-256"));
    Certificate certificate(X509_new());
    // Every certificate made here has the same issuer name, so the random serial number is what
    // tells a new one from the one it replaces.
    std::array<unsigned char, 16> serial{};
    bool good = key && certificate && RAND_bytes(serial.data(), static_cast<int>(serial.size())) == 1;
    if (good) {
        serial[0] &= 0x7f; // a positive serial number
        BIGNUM* number = BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr);
        good = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get())) != nullptr;
        BN_free(number);
    }
    if (good) {
        X509_set_version(certificate.get(), X509_VERSION_3);
        // Validity starts a day in the past, so a client whose clock runs some hours behind does
        // not find the certificate not yet valid.
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24L * 3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), validDays * 24 * 3600);
        X509_NAME* name = X509_get_subject_name(certificate.get());
        good = X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("SiLA2"),
                                          -1, -1, 0) == 1 &&
               X509_set_issuer_name(certificate.get(), name) == 1 &&
               X509_set_pubkey(certificate.get(), key.get()) == 1;
    }
    if (good) {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        // The certificate is its own issuer and subject here. The "hash" key identifier below is
        // computed from the subject's public key, so the key must already have been set.
        X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
        std::string altNames = "DNS:SiLA2";
        for (const std::string& address : addresses) altNames += ",IP:" + address;
        // The signature covers all the extensions, so signing comes last; anything added
        // afterwards would make it invalid. X509_sign returns the signature's size, hence the test
        // for more than 0.
        good = addExtension(certificate.get(), context, NID_basic_constraints, "critical,CA:TRUE") &&
               addExtension(certificate.get(), context, NID_key_usage,
                            "critical,digitalSignature,keyCertSign") &&
               addExtension(certificate.get(), context, NID_ext_key_usage, "serverAuth") &&
               addExtension(certificate.get(), context, NID_subject_key_identifier, "hash") &&
               addExtension(certificate.get(), context, NID_subject_alt_name, altNames) &&
               addUuidExtension(certificate.get(), uuid) &&
               X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0;
    }
    if (good) {
        out.certificatePem = certificateText(certificate.get());
        out.keyPem = keyText(key.get());
        good = !out.certificatePem.empty() && !out.keyPem.empty();
    }
    if (!good) why = "the TLS certificate could not be made";
    return good;
}

bool keyFits(X509* certificate, const std::string& keyPem) {
    Bio bio(BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())));
    const Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    return key && X509_check_private_key(certificate, key.get()) == 1;
}

// Why the kept certificate cannot serve `addresses`; empty when it can.
// `named` gets the addresses it names.
std::string unfit(const std::string& pem, const std::string& keyPem, const std::string& uuid,
                  const std::vector<std::string>& addresses, std::vector<std::string>& named) {
    const Certificate certificate = parseCertificate(pem);
    if (!certificate) return "it is no certificate";
    // The comparison is negative for a time past and 0 for one it cannot read, so an unreadable
    // end date counts as run out too.
    if (X509_cmp_current_time(X509_get0_notAfter(certificate.get())) <= 0) return "it ran out";
    if (certificateServerUuid(pem) != uuid) return "it carries another server UUID";
    if (!keyFits(certificate.get(), keyPem)) return "its key does not fit it";
    // Filled only after the checks above, so a caller gets names just from a certificate that is
    // in date, belongs to this server and fits its key.
    named = namedAddresses(certificate.get());
    std::string missing;
    // Only missing addresses count against the certificate; names beyond those asked for do no
    // harm.
    for (const std::string& address : addresses)
        if (std::find(named.begin(), named.end(), canonical(address)) == named.end())
            missing += (missing.empty() ? "" : ", ") + address;
    return missing.empty() ? std::string{} : "it does not name " + missing;
}

} // namespace

std::vector<std::string> certificateAddresses(const std::string& host, bool wildcard) {
    // A server bound to one host needs only that name, returned as given; a wildcard one is
    // reached at the addresses of its interfaces, gathered below.
    if (!wildcard) return {host};
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface without an address is listed with a null pointer.
        if (entry->ifa_addr == nullptr) continue;
        std::array<char, INET6_ADDRSTRLEN> text{};
        const sa_family_t family = entry->ifa_addr->sa_family;
        if (family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text.data(),
                      static_cast<socklen_t>(text.size()));
        } else if (family == AF_INET6) {
            const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
            // A link-local address such as fe80::1 has a meaning only together with an interface,
            // which a SAN entry cannot express.
            if (IN6_IS_ADDR_LINKLOCAL(&v6)) continue;
            inet_ntop(AF_INET6, &v6, text.data(), static_cast<socklen_t>(text.size()));
        } else {
            continue;
        }
        if (std::find(out.begin(), out.end(), text.data()) == out.end()) out.emplace_back(text.data());
    }
    freeifaddrs(list);
    return out;
}

// Empty both for text that is no certificate and for a certificate without the extension.
std::string certificateServerUuid(const std::string& certificatePem) {
    const Certificate certificate = parseCertificate(certificatePem);
    if (!certificate) return {};
    Object oid(OBJ_txt2obj(serverUuidExtension, 1));
    const int at = oid ? X509_get_ext_by_OBJ(certificate.get(), oid.get(), -1) : -1;
    if (at < 0) return {};
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(X509_get_ext(certificate.get(), at));
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                       static_cast<std::size_t>(ASN1_STRING_length(value)));
}

bool loadCredentials(const std::string& directory, const std::string& certificateFile, const std::string& keyFile,
                     const std::string& serverUuid, const std::vector<std::string>& addresses, Credentials& out,
                     std::string& why) {
    // Naming either file chooses the operator's own pair, and then both are required. They are
    // only read: neither unfit nor a renewal is applied to them.
    if (!certificateFile.empty() || !keyFile.empty()) {
        if (certificateFile.empty() || keyFile.empty()) {
            why = "a certificate of one's own needs both its certificate and its key file";
            return false;
        }
        out.selfSigned = false;
        return readPem(certificateFile, false, out.certificatePem, why) && readPem(keyFile, true, out.keyPem, why);
    }
    out.selfSigned = true;
    const std::string certificatePath = directory + "/" + certificateFileName;
    const std::string keyPath = directory + "/" + keyFileName;
    std::vector<std::string> names;
    for (const std::string& address : addresses)
        names.push_back(canonical(address));
    std::string renewed;
    // Tells a lost key from a first start: with neither file present, `renewed` stays empty and
    // the new pair is made without a notice.
    const bool certificateKept = access(certificatePath.c_str(), F_OK) == 0;
    if (access(keyPath.c_str(), F_OK) != 0) {
        if (certificateKept) renewed = "its key " + keyPath + " is missing";
    } else {
        // A key that others may read is refused, not replaced: the operator
        // must know that it may have been copied.
        if (!readPem(keyPath, true, out.keyPem, why)) return false;
        std::string unread;
        std::vector<std::string> named;
        // A certificate that cannot be read is only a reason to make a new one, so its message
        // goes to `unread` and not to `why`.
        if (!readPem(certificatePath, false, out.certificatePem, unread))
            renewed = unread;
        else
            renewed = unfit(out.certificatePem, out.keyPem, serverUuid, addresses, named);
        if (renewed.empty()) return true;
        for (const std::string& address : named)
            if (std::find(names.begin(), names.end(), address) == names.end())
                names.push_back(address);
    }
    // The key goes first. Should the certificate then fail to be written, the next start finds a
    // key without a fitting certificate and makes the pair again.
    if (!makeSelfSigned(serverUuid, names, out, why) || !writeKey(keyPath, out.keyPem, why))
        return false;
    if (!renewed.empty())
        out.renewed =
            "the self-signed certificate " + certificatePath + " was made anew: " + renewed;
    FileReplacement file(certificatePath.c_str());
    file.write(out.certificatePem);
    if (!file.commit()) {
        why = certificatePath + " could not be written: " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace sila
