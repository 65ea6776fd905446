// The self-signed certificate kept in the start directory: used again while
// it still serves the addresses asked for, made anew (and said so, once) when
// it does not or when its key is gone, and never replaced when its key may
// have been read by others.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <filesystem>
#include <functional>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "sila/certificate.h"
#include "support/scratch_directory.h"

namespace {

// The UUID load() uses unless a case gives another one, so a first and a later load agree on it
// and only a case with its own UUID can meet a mismatch.
constexpr const char* uuid = "0d6e3a52-7f1c-4a37-9b3e-2c8d5e1f0a44";

// The IP addresses of the certificate's SAN, as text.
std::vector<std::string> sanAddresses(const std::string& pem) {
    // The BIO reads straight from the bytes of pem without copying them. It can be freed right
    // after the parse, because the X509 holds its own data.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    std::vector<std::string> out;
    // Text that is no certificate gives an empty list, so a comparison with the expected addresses
    // fails instead of crashing.
    if (certificate == nullptr) return out;
    // Decodes the extension into a list the caller owns, hence the GENERAL_NAMES_free below. It is
    // null for a certificate without a SAN, which is why the loop tests it first.
    auto* names = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type != GEN_IPADD) continue;
        std::array<char, INET6_ADDRSTRLEN> text{};
        // An iPAddress entry holds raw bytes, not text: 4 for IPv4, 16 for IPv6. The length is
        // therefore the only sign of the family, and inet_ntop then gives the usual short
        // spelling, such as ::1.
        const int family = ASN1_STRING_length(name->d.iPAddress) == 4 ? AF_INET : AF_INET6;
        inet_ntop(family, ASN1_STRING_get0_data(name->d.iPAddress), text.data(), text.size());
        out.emplace_back(text.data());
    }
    GENERAL_NAMES_free(names);
    X509_free(certificate);
    std::sort(out.begin(), out.end());
    return out;
}

// The outcome of one load: why explains a good of false, while credentials are what the tests look
// at when good is true.
struct Loaded {
    bool good = false;
    sila::Credentials credentials;
    std::string why;
};

Loaded load(const std::filesystem::path& directory, const std::vector<std::string>& addresses,
            const std::string& serverUuid = uuid) {
    // Nothing is carried over from one call to the next here, so two calls on one directory play
    // two starts that share the files kept there.
    Loaded out;
    out.good = sila::loadCredentials(directory.string(), {}, {}, serverUuid, addresses,
                                     out.credentials, out.why);
    return out;
}

// One reason for renewal: the change made to the kept files, what the second load asks for, and
// what it must say and put in the new certificate.
struct RenewalCase {
    const char* name;
    // What happens to the start directory after a certificate for 127.0.0.1 was kept.
    std::function<void(const std::filesystem::path&)> change;
    std::vector<std::string> addresses;
    std::string serverUuid;
    const char* said; // part of the line that says why it was made anew
    // Every address expected in the new SAN, in the text order of sanAddresses, which may be more
    // than the addresses asked for.
    std::vector<std::string> named;
};

TEST(KeptCertificate, IsMadeAnewOnceWhenItNoLongerServes) {
    const auto nothing = [](const std::filesystem::path&) {};
    const std::vector<RenewalCase> cases = {
        {"wildcard",
         nothing,
         {"127.0.0.1", "10.1.2.3", "::1"},
         uuid,
         "does not name 10.1.2.3, ::1",
         {"10.1.2.3", "127.0.0.1", "::1"}},
        // The old address stays named: another listener of this directory may serve it.
        {"new address",
         nothing,
         {"192.168.7.20"},
         uuid,
         "does not name 192.168.7.20",
         {"127.0.0.1", "192.168.7.20"}},
        {"key missing",
         [](const std::filesystem::path& d) { std::filesystem::remove(d / sila::keyFileName); },
         {"127.0.0.1"},
         uuid,
         "sila-key.pem is missing",
         {"127.0.0.1"}},
        {"key of another certificate",
         [](const std::filesystem::path& d) {
             // A second directory yields a valid key that belongs to a different certificate, so
             // the mismatch is found by comparing the pair and not by a parse error.
             ScratchDirectory other;
             ASSERT_TRUE(load(other.dir(), {"127.0.0.1"}).good);
             std::filesystem::copy_file(other.dir() / sila::keyFileName, d / sila::keyFileName,
                                        std::filesystem::copy_options::overwrite_existing);
         },
         {"127.0.0.1"},
         uuid,
         "its key does not fit it",
         {"127.0.0.1"}},
        {"certificate missing",
         [](const std::filesystem::path& d) {
             // The key stays behind alone, the reverse of the missing key case.
             std::filesystem::remove(d / sila::certificateFileName);
         },
         {"127.0.0.1"},
         uuid,
         "could not be read",
         {"127.0.0.1"}},
        {"another server",
         nothing,
         {"127.0.0.1"},
         "5b0f7c1e-2d3a-4e8b-9f60-7a1c2b3d4e5f",
         "another server UUID",
         {"127.0.0.1"}},
    };
    for (const RenewalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty directory, so no case sees files renewed by the one
        // before.
        ScratchDirectory scratch;
        const Loaded first = load(scratch.dir(), {"127.0.0.1"});
        ASSERT_TRUE(first.good) << first.why;
        EXPECT_EQ(first.credentials.renewed, ""); // the first one is made without a word
        c.change(scratch.dir());

        const Loaded renewed = load(scratch.dir(), c.addresses, c.serverUuid);
        ASSERT_TRUE(renewed.good) << renewed.why;
        EXPECT_NE(renewed.credentials.certificatePem, first.credentials.certificatePem);
        // Both parts must be in the same line: that a renewal took place, and the reason
        // particular to this case.
        EXPECT_NE(renewed.credentials.renewed.find("was made anew"), std::string::npos)
            << renewed.credentials.renewed;
        EXPECT_NE(renewed.credentials.renewed.find(c.said), std::string::npos)
            << renewed.credentials.renewed;
        EXPECT_EQ(sanAddresses(renewed.credentials.certificatePem), c.named);
        EXPECT_EQ(sila::certificateServerUuid(renewed.credentials.certificatePem), c.serverUuid);
        // What is handed out must also be what is on disk, or the next start would use another
        // certificate than this one.
        EXPECT_EQ(ScratchDirectory::readFile(scratch.dir() / sila::certificateFileName),
                  renewed.credentials.certificatePem);
        struct stat key {};
        ASSERT_EQ(stat((scratch.dir() / sila::keyFileName).c_str(), &key), 0);
        // The mask drops the file type bits. Read and write for the owner alone is needed, because
        // a key others may read makes the next load fail.
        EXPECT_EQ(key.st_mode & 0777, 0600u);

        // Said once: the next start keeps it.
        const Loaded again = load(scratch.dir(), c.addresses, c.serverUuid);
        ASSERT_TRUE(again.good) << again.why;
        EXPECT_EQ(again.credentials.renewed, "");
        EXPECT_EQ(again.credentials.certificatePem, renewed.credentials.certificatePem);
        EXPECT_EQ(again.credentials.keyPem, renewed.credentials.keyPem);
    }
}

TEST(KeptCertificate, IsKeptWhileItNamesTheAddressesWhateverTheirSpelling) {
    ScratchDirectory scratch;
    // The kept certificate names both addresses, so each list below asks for a part or the whole
    // of them. 0:0::1 is ::1 written differently: a comparison of plain text would renew here for
    // nothing.
    const Loaded first = load(scratch.dir(), {"127.0.0.1", "::1"});
    ASSERT_TRUE(first.good) << first.why;
    for (const std::vector<std::string>& addresses :
         {std::vector<std::string>{"127.0.0.1"}, {"::1"}, {"0:0::1", "127.0.0.1"}}) {
        const Loaded again = load(scratch.dir(), addresses);
        ASSERT_TRUE(again.good) << again.why;
        EXPECT_EQ(again.credentials.renewed, "");
        EXPECT_EQ(again.credentials.certificatePem, first.credentials.certificatePem);
    }
}

TEST(KeptCertificate, AKeyOthersMayReadStopsTheStartAndIsNotReplaced) {
    ScratchDirectory scratch;
    const Loaded first = load(scratch.dir(), {"127.0.0.1"});
    ASSERT_TRUE(first.good) << first.why;
    const std::filesystem::path key = scratch.dir() / sila::keyFileName;
    // 0644 adds read permission for group and others to the key just made.
    ASSERT_EQ(chmod(key.c_str(), 0644), 0);
    // Even where it would be made anew for a new address.
    const Loaded refused = load(scratch.dir(), {"10.1.2.3"});
    EXPECT_FALSE(refused.good);
    EXPECT_NE(refused.why.find("may be read by others"), std::string::npos) << refused.why;
    // Both files must be byte for byte those of the first load: a refused start writes neither of
    // them.
    EXPECT_EQ(ScratchDirectory::readFile(key), first.credentials.keyPem);
    EXPECT_EQ(ScratchDirectory::readFile(scratch.dir() / sila::certificateFileName),
              first.credentials.certificatePem);
}

} // namespace
