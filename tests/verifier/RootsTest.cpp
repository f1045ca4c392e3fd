// Which roots a download's chains end at: the built-in European roots, roots directories, link
// certificates, several roots of one key identifier, and roots that nobody installed.
#include "VerifierTestSupport.h"

#include "CardIdentity.h"
#include "Certificate.h"
#include "EmbeddedKeys.h"
#include "Files.h"
#include "Hex.h"
#include "RsaKey.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>

namespace verifiertest {
namespace {

using merlocard::verifier::KeyIdentifier;
using merlocard::verifier::RootKind;
using merlocard::verifier::Roots;
using merlocard::verifier::verifyDownload;
using simcard::Curve;
using simcard::LinkCertificate;
using simcard::Profile;

// Key identifiers of the two built-in roots, as the verifier reports them.
constexpr KeyIdentifier EUROPEAN_GEN1_ROOT{0xFD, 0x45, 0x43, 0x20, 0x00, 0xFF, 0xFF, 0x01};
constexpr KeyIdentifier EUROPEAN_GEN2_ROOT{0xFD, 0x45, 0x43, 0x20, 0x01, 0xFF, 0xFF, 0x01};

// SHA-256 through OpenSSL's one-shot EVP_Digest, compared with the hash recorded in a root's
// provenance. The output is always 32 bytes.
Bytes sha256Of(const Bytes& bytes)
{
    Bytes digest(32);
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_sha256(), nullptr);
    return digest;
}

// The simulated card's second-generation key identifiers carry the curve's place from 1 in byte 4.
KeyIdentifier testPkiIdentifier(simcard::identity::KeyIdentifier base, Curve curve)
{
    // For example, a Curve with underlying value 0 adds 1, turning byte 4 of 0x01 into 0x02. The
    // sum is truncated to uint8_t.
    base[4] = static_cast<std::uint8_t>(base[4] + static_cast<int>(curve) + 1);
    return base;
}

TEST(BuiltInRoots, areTheTwoEuropeanRoots)
{
    // Roots::builtIn must hold exactly the G1 key and then the G2 root certificate, in that order.
    const auto installed = Roots::builtIn().installed();

    ASSERT_EQ(installed.size(), 2u);
    EXPECT_EQ(installed[0].kind, RootKind::GEN1_KEY);
    EXPECT_EQ(installed[0].keyIdentifier, EUROPEAN_GEN1_ROOT);
    EXPECT_EQ(installed[1].kind, RootKind::GEN2_ROOT_CERTIFICATE);
    EXPECT_EQ(installed[1].keyIdentifier, EUROPEAN_GEN2_ROOT);
    EXPECT_EQ(installed[1].provenance.text(), "built in");
}

// The tool trusts the compiled-in roots without checking the G2 root's own signature on every run; the files
// they are compiled from must therefore pass everything a roots directory demands, that signature included.
TEST(BuiltInRoots, passEveryCheckOfARootsDirectory)
{
    Roots roots;
    // addDirectory returns the entries it skipped, each with a path and a reason, so an empty
    // result means both compiled-in files were accepted.
    const auto skipped = roots.addDirectory(BUILT_IN_ROOTS_DIR);

    // The streamed message is evaluated only when the expectation fails, so front() is never read
    // on an empty list.
    EXPECT_TRUE(skipped.empty()) << skipped.front().path << ": " << skipped.front().reason;
    const auto installed = roots.installed();
    ASSERT_EQ(installed.size(), 2u);
    EXPECT_EQ(installed[0].kind, RootKind::GEN1_KEY);
    EXPECT_EQ(installed[0].keyIdentifier, EUROPEAN_GEN1_ROOT);
    EXPECT_EQ(installed[1].kind, RootKind::GEN2_ROOT_CERTIFICATE);
    EXPECT_EQ(installed[1].keyIdentifier, EUROPEAN_GEN2_ROOT);
}

// The real member-state certificates of Finland open under the built-in roots: in a download they stand
// in for the simulated card's CA certificates, and only the card certificates below them fail.
TEST(BuiltInRoots, openTheRealMemberStateCertificates)
{
    // A G2 version 1 download keeps the simulated card certificates while both CA certificates are
    // replaced by real member-state fixtures.
    Records records = downloadOf(cardOptions(Profile::G2_V1));
    recordOf(records, 0xC108, G1_DATA).value = readFixture("FIN-G1-MSCA-1246494E28FFFF01.bin");
    recordOf(records, 0xC108, G2_DATA).value = readFixture("FIN-G2-MSCA-card-1246494E2AFFFF01.bin");

    const Report report = verifyDownload(carddownload::fileOf(records), Roots::builtIn());

    ASSERT_EQ(report.chainEnds.size(), 2u) << describe(report);
    EXPECT_EQ(report.chainEnds[0].root.keyIdentifier, EUROPEAN_GEN1_ROOT);
    EXPECT_EQ(report.chainEnds[1].root.keyIdentifier, EUROPEAN_GEN2_ROOT);
    // The CA certificates chain to the built-in roots, so only the card certificates fail: their
    // authority still names the simulated CA key.
    ASSERT_EQ(report.failures.size(), 2u) << describe(report);
    EXPECT_EQ(report.failures[0].text(),
              "G1 0xc100: certificate is not issued by the download's CA certificate (its authority 0d44202001ffff01 is "
              "not the CA certificate's key 1246494e28ffff01)");
    EXPECT_EQ(report.failures[1].text(),
              "G2 0xc101: certificate is not issued by the download's CA certificate (its authority 0d44202021ffff01 is "
              "not the CA certificate's key 1246494e2affff01)");
    // The G2 CA certificate's validity is reported from the real certificate, effective and expiry
    // as counts since the epoch.
    const auto validity = std::ranges::find_if(report.validities, [](const auto& validity) {
        return validity.application == Application::G2 && validity.fid == 0xC108;
    });
    ASSERT_NE(validity, report.validities.end());
    EXPECT_EQ(validity->effective->time_since_epoch().count(), 0x65F38F80);
    EXPECT_EQ(validity->expiry->time_since_epoch().count(), 0x734627FF);
}

TEST(MissingRoots, anUnknownFirstGenerationRootFails)
{
    RootsDirectory directory;
    // Only a G2 root is installed. A missing G1 root is a failure rather than a missing-root
    // warning, so missingRoots stays empty.
    directory.add("g2-root.bin", committedGen2File(Curve::NIST_P256, "root-certificate"));

    const Report report = verifyDownload(carddownload::fileOf(downloadOf(cardOptions(Profile::G2_V1))), directory.roots());

    ASSERT_EQ(report.failures.size(), 1u) << describe(report);
    EXPECT_EQ(report.failures[0].text(), "G1 0xc108: certificate is issued by a first-generation root that is not installed (root "
              "fd54535401ffff01)");
    EXPECT_TRUE(report.missingRoots.empty());
}

TEST(MissingRoots, anUnknownSecondGenerationRootWarnsAndEverythingBelowIsStillChecked)
{
    RootsDirectory directory;
    directory.add("g1-root.bin", gen1TestRootKey());
    simcard::Options options = cardOptions(Profile::G2_V1);
    // With no G2 root installed, the fourth G2 signature request is spoiled to show that checks
    // below the missing root still run.
    options.spoiledSignature = simcard::SpoiledSignature{simcard::CardApplication::TACHOGRAPH_G2, 4};

    const Report report = verifyDownload(carddownload::fileOf(downloadOf(options)), directory.roots());

    ASSERT_EQ(report.missingRoots.size(), 1u);
    // The warning is attached to the CA certificate file 0xC108 and names the test PKI's
    // identifier adjusted for the curve.
    EXPECT_EQ(report.missingRoots[0].fid, 0xC108);
    EXPECT_EQ(report.missingRoots[0].text(),
              "root " + merlocard::verifier::hexOf(testPkiIdentifier(simcard::identity::G2_ROOT_KEY_ID, Curve::NIST_P256))
                  + " not installed");
    ASSERT_EQ(report.failures.size(), 1u) << describe(report);
    // The spoiled fourth request is the one for 0x0502, reported as an ordinary failure alongside
    // the warning.
    EXPECT_EQ(report.failures[0].text(), "G2 0x0502: signature does not verify");
}

TEST(MissingRoots, theBuiltInRootsDoNotVouchForTheTestPki)
{
    // Built-in roots alone: the G1 chain fails on the test root, while the G2 chain only warns.
    const Report report = verifyDownload(carddownload::fileOf(downloadOf(cardOptions(Profile::G2_V2))), Roots::builtIn());

    ASSERT_EQ(report.failures.size(), 1u) << describe(report);
    EXPECT_EQ(report.failures[0].text(), "G1 0xc108: certificate is issued by a first-generation root that is not installed (root "
              "fd54535401ffff01)");
    ASSERT_EQ(report.missingRoots.size(), 1u);
}

TEST(LinkCertificates, fromARootsDirectoryLeadToTheNewRoot)
{
    Records records = downloadOf(cardOptions(Profile::G2_V2, Curve::BRAINPOOL_P256, LinkCertificate::PRESENT));
    // The link certificate is taken out of the download and supplied in the directory instead, so
    // the chain must reach the new root through the installed link.
    removeRecord(records, 0xC109, G2_DATA);
    RootsDirectory directory;
    directory.addTestRoots(Curve::BRAINPOOL_P256);
    // Named to come before the root that issued it.
    const auto link = directory.add("a-link.bin", committedGen2File(Curve::BRAINPOOL_P256, "link-certificate"));

    const Report report = verifyDownload(carddownload::fileOf(records), directory.roots());

    EXPECT_TRUE(report.verified()) << describe(report);
    EXPECT_TRUE(report.missingRoots.empty());
    ASSERT_EQ(report.chainEnds.size(), 2u);
    // The G2 chain ends at the new root reached through the directory's link, with no fileLink
    // because the download has none.
    EXPECT_EQ(report.chainEnds[1].root.kind, RootKind::GEN2_LINK_CERTIFICATE);
    EXPECT_EQ(report.chainEnds[1].root.keyIdentifier,
              testPkiIdentifier(simcard::identity::G2_NEW_ROOT_KEY_ID, Curve::BRAINPOOL_P256));
    EXPECT_EQ(report.chainEnds[1].root.provenance.file, link);
    EXPECT_FALSE(report.chainEnds[1].fileLink.has_value());
}

TEST(LinkCertificates, theDownloadsOwnIsCheckedEvenWhenAnInstalledOneLeadsToTheRoot)
{
    Records records = downloadOf(cardOptions(Profile::G2_V1, Curve::NIST_P256, LinkCertificate::PRESENT));
    Bytes& fileLink = recordOf(records, 0xC109, G2_DATA).value;
    // The last byte is flipped, so the download's own link still decodes but its signature no
    // longer verifies. A good installed copy must not hide this.
    fileLink[fileLink.size() - 1] ^= 0x01;
    RootsDirectory directory;
    directory.addTestRoots(Curve::NIST_P256);
    directory.add("link.bin", committedGen2File(Curve::NIST_P256, "link-certificate"));

    const Report report = verifyDownload(carddownload::fileOf(records), directory.roots());

    ASSERT_EQ(report.failures.size(), 1u) << describe(report);
    EXPECT_EQ(report.failures[0].text(), "G2 0xc109: certificate is not signed by root "
                                             + merlocard::verifier::hexOf(testPkiIdentifier(
                                                 simcard::identity::G2_ROOT_KEY_ID, Curve::NIST_P256))
                                             + " (signature does not verify)");
    ASSERT_EQ(report.chainEnds.size(), 2u);
    // The chain still ends through the installed link, even with the failure on the download's
    // copy.
    EXPECT_EQ(report.chainEnds[1].root.kind, RootKind::GEN2_LINK_CERTIFICATE);
}

TEST(LinkCertificates, countOnlyUnderAnInstalledRootOfAnyGivenDirectory)
{
    RootsDirectory links;
    links.add("link.bin", committedGen2File(Curve::NIST_P256, "link-certificate"));
    RootsDirectory roots;
    roots.add("root.bin", committedGen2File(Curve::NIST_P256, "root-certificate"));

    Roots alone;
    const auto skipped = alone.addDirectory(links.path());
    Roots together;
    // In one addDirectories call, the link in the first directory counts under the root in the
    // second. Loaded alone, it is skipped with a reason.
    const auto none = together.addDirectories({links.path(), roots.path()});

    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].reason, "link certificate from root "
                                     + merlocard::verifier::hexOf(testPkiIdentifier(simcard::identity::G2_ROOT_KEY_ID,
                                                                                    Curve::NIST_P256))
                                     + ", which is not installed");
    EXPECT_TRUE(alone.installed().empty());
    EXPECT_TRUE(none.empty());
    // Two installed: the root and the link.
    EXPECT_EQ(together.installed().size(), 2u);
}

TEST(SharedKeyIdentifier, theSecondGenerationRootThatOpenedIsNamed)
{
    ddd::test::Gen2Card card;
    const Bytes european(EUROPEAN_GEN2_ROOT.begin(), EUROPEAN_GEN2_ROOT.end());
    // A test G2 root certificate whose holder and authority are the European G2 identifier, with
    // the CA certificate naming it as issuer.
    card.rootContent.holder = european;
    card.rootContent.authority = european;
    card.memberStateContent.authority = european;
    card.issue();
    const Bytes file = carddownload::fileOf(downloadSignedBy(card));
    RootsDirectory directory;
    directory.add("g1.bin", gen1TestRootKey());
    const auto testRoot = directory.add("test-root-under-the-european-name.bin", card.rootCertificate);
    Roots roots = Roots::builtIn();
    // Built-in roots plus the test directory gives two roots under one key identifier.
    ASSERT_TRUE(roots.addDirectory(directory.path()).empty());

    const Report withTestRoot = verifyDownload(file, roots);
    const Report builtInOnly = verifyDownload(file, Roots::builtIn());

    EXPECT_TRUE(withTestRoot.verified()) << describe(withTestRoot);
    ASSERT_EQ(withTestRoot.chainEnds.size(), 2u);
    EXPECT_EQ(withTestRoot.chainEnds[1].root.keyIdentifier, EUROPEAN_GEN2_ROOT);
    // The report names the root that actually verified, by its file and SHA-256, not by identifier
    // alone.
    EXPECT_EQ(withTestRoot.chainEnds[1].root.provenance.file, testRoot);
    EXPECT_TRUE(std::ranges::equal(withTestRoot.chainEnds[1].root.provenance.sha256, sha256Of(card.rootCertificate)));
    // With only the built-in root there are two failures. The second is the G2 CA certificate,
    // whose signature fails under the real root.
    ASSERT_EQ(builtInOnly.failures.size(), 2u) << describe(builtInOnly);
    EXPECT_EQ(builtInOnly.failures[1].text(), "G2 0xc108: certificate is not signed by root fd45432001ffff01 (signature does not verify)");
}

TEST(SharedKeyIdentifier, theFirstGenerationRootThatOpenedIsNamed)
{
    // The test root's key under the European key identifier, and a CA certificate it issued under that name
    // for the simulated card's member-state key.
    const auto rootKey = simcard::RsaKey::fromPem(simcard::keys::rootPem());
    const auto memberStateKey = simcard::RsaKey::fromPem(simcard::keys::memberStatePem());
    const simcard::CertificateFields fields{EUROPEAN_GEN1_ROOT, {0xFF, 'T', 'A', 'C', 'H', 'O', 0x00}, 0x7A432B7F,
                                            simcard::identity::MEMBER_STATE_KEY_ID};
    Records records = downloadOf(cardOptions(Profile::G1));
    // A G1 CA certificate signed with the test root key while naming the European G1 root as its
    // authority.
    recordOf(records, 0xC108, G1_DATA).value = simcard::issueCertificate(fields, memberStateKey, rootKey);
    // The root file is the 8-byte identifier, the modulus, then the public exponent in 8 bytes.
    // The verifier wants 144 bytes for a G1 key, leaving 128 for the modulus.
    Bytes rootFile(EUROPEAN_GEN1_ROOT.begin(), EUROPEAN_GEN1_ROOT.end());
    const Bytes modulus = rootKey.modulus();
    const Bytes exponent = rootKey.publicExponent(8);
    rootFile.insert(rootFile.end(), modulus.begin(), modulus.end());
    rootFile.insert(rootFile.end(), exponent.begin(), exponent.end());
    RootsDirectory directory;
    const auto testRoot = directory.add("test-root-under-the-european-name.bin", rootFile);
    Roots roots = Roots::builtIn();
    ASSERT_TRUE(roots.addDirectory(directory.path()).empty());
    const Bytes file = carddownload::fileOf(records);

    const Report withTestRoot = verifyDownload(file, roots);
    const Report builtInOnly = verifyDownload(file, Roots::builtIn());

    EXPECT_TRUE(withTestRoot.verified()) << describe(withTestRoot);
    ASSERT_EQ(withTestRoot.chainEnds.size(), 1u);
    EXPECT_EQ(withTestRoot.chainEnds[0].root.provenance.file, testRoot);
    // A directory root's provenance text is its path followed by its SHA-256 in hex.
    EXPECT_EQ(withTestRoot.chainEnds[0].root.provenance.text(),
              testRoot.string() + " (SHA-256 " + testhex::toHex(sha256Of(rootFile)) + ")");
    // With built-in roots only, the European key does not verify the test-signed CA certificate,
    // so 0xC108 fails.
    ASSERT_EQ(builtInOnly.failures.size(), 1u) << describe(builtInOnly);
    EXPECT_EQ(builtInOnly.failures[0].fid, 0xC108);
}

TEST(RootsDirectories, skipEveryFileThatIsNoRootAndSayWhy)
{
    RootsDirectory directory;
    // Each unusable entry sits beside a valid pair of test roots. Every one is skipped with its
    // own reason, while the two good roots still install and verify a download.
    directory.addTestRoots(Curve::NIST_P256);
    const std::string text = "Roots of the test PKI\n";
    directory.add("README", Bytes(text.begin(), text.end()));
    directory.add("empty", {});
    directory.add("ca-certificate.bin", committedGen2File(Curve::NIST_P256, "msca-certificate"));
    Bytes damagedRoot = committedGen2File(Curve::BRAINPOOL_P384, "root-certificate");
    // A bit near the end of the Brainpool P-384 root is flipped, so the root still decodes but
    // fails the check of its own signature.
    damagedRoot[damagedRoot.size() - 10] ^= 0x01;
    directory.add("damaged-root.bin", damagedRoot);
    // A Brainpool P-512 link whose issuing root is not in any directory given.
    directory.add("orphan-link.bin", committedGen2File(Curve::BRAINPOOL_P512, "link-certificate"));
    directory.add("large.bin", Bytes(5000, 0x7F));
    std::filesystem::create_directory(directory.path() / "subdirectory");
    const auto missing = directory.path() / "missing";

    Roots roots;
    // A directory that does not exist comes back as a skipped entry with a reason, not as an
    // exception.
    const auto skipped = roots.addDirectories({directory.path(), missing});

    // Keyed by file name, so the comparison ignores the temporary directory path and the order of
    // skipped entries.
    std::map<std::string, std::string> reasons;
    for (const auto& file : skipped) {
        reasons[file.path.filename().string()] = file.reason;
    }
    const std::map<std::string, std::string> expected{
        {"README", "neither a first-generation key (144 bytes) nor a second-generation certificate"},
        {"empty", "neither a first-generation key (144 bytes) nor a second-generation certificate"},
        {"ca-certificate.bin", "certificate of another kind than this file holds (holder authorisation ff534d5244540e, expected "
                                        "role 0d)"},
        {"damaged-root.bin", "certificate is not signed by its own key (signature does not verify)"},
        {"orphan-link.bin", "link certificate from root "
                                + merlocard::verifier::hexOf(testPkiIdentifier(simcard::identity::G2_ROOT_KEY_ID,
                                                                               Curve::BRAINPOOL_P512))
                                + ", which is not installed"},
        {"large.bin", "too large for a root (5000 bytes)"},
        {"subdirectory", "not a regular file"},
        {"missing", "cannot read the directory: No such file or directory"},
    };
    EXPECT_EQ(reasons, expected);
    EXPECT_EQ(roots.installed().size(), 2u);
    EXPECT_TRUE(verifyDownload(carddownload::fileOf(downloadOf(cardOptions(Profile::G2_V1))), roots).verified());
}

// What sits in a roots directory in place of a file is judged as opened: a device or a FIFO is refused without a
// read that never ends or never returns, and a link made on purpose to a root elsewhere is followed.
TEST(RootsDirectories, judgeEachFileAsOpenedAndFollowLinksToRoots)
{
    RootsDirectory elsewhere;
    const auto g2Root = elsewhere.add("g2-root.bin", committedGen2File(Curve::NIST_P256, "root-certificate"));
    RootsDirectory directory;
    directory.add("g1-root.bin", gen1TestRootKey());
    // A symbolic link to a real root elsewhere, which must be followed and installed.
    std::filesystem::create_symlink(g2Root, directory.path() / "linked-g2-root.bin");
    // Leads to a character device, which must be refused as not a regular file rather than read.
    std::filesystem::create_symlink("/dev/zero", directory.path() / "zeros.bin");
    // Leads to a path that never exists, so opening it fails with the system's error text.
    std::filesystem::create_symlink(directory.path() / "gone", directory.path() / "dangling.bin");
    // A FIFO that no writer ever opens. It must be refused as not a regular file.
    ASSERT_EQ(::mkfifo((directory.path() / "fifo.bin").c_str(), 0600), 0);

    Roots roots;
    const auto skipped = roots.addDirectory(directory.path());

    std::map<std::string, std::string> reasons;
    for (const auto& file : skipped) {
        reasons[file.path.filename().string()] = file.reason;
    }
    const std::map<std::string, std::string> expected{
        {"dangling.bin", "cannot read the file: No such file or directory"},
        {"fifo.bin", "not a regular file"},
        {"zeros.bin", "not a regular file"},
    };
    EXPECT_EQ(reasons, expected);
    ASSERT_EQ(roots.installed().size(), 2u);
    // The G2 root is recorded under the path of the link in the directory, not under its target.
    EXPECT_EQ(roots.installed()[1].provenance.file, directory.path() / "linked-g2-root.bin");
    EXPECT_TRUE(verifyDownload(carddownload::fileOf(downloadOf(cardOptions(Profile::G2_V1))), roots).verified());
}

} // namespace
} // namespace verifiertest
