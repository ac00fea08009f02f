#include "features/app_update/data/authenticode.h"

#include <QFile>
#include <QStringList>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace velmorin {

namespace {

template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Freer<PKCS7, PKCS7_free>>;
using SigPtr = std::unique_ptr<X509_SIG, Freer<X509_SIG, X509_SIG_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
void freeX509Stack(STACK_OF(X509) * stack) { sk_X509_free(stack); }
using X509StackPtr = std::unique_ptr<STACK_OF(X509), Freer<STACK_OF(X509), freeX509Stack>>;

[[noreturn]] void fail(const char* why) { throw AuthenticodeError(why); }

quint32 u32At(const QByteArray& image, qint64 at) {
  if (at < 0 || at + 4 > image.size()) fail("the file is too short for its PE headers");
  const auto* p = reinterpret_cast<const uchar*>(image.constData()) + at;
  return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 u16At(const QByteArray& image, qint64 at) {
  if (at < 0 || at + 2 > image.size()) fail("the file is too short for its PE headers");
  const auto* p = reinterpret_cast<const uchar*>(image.constData()) + at;
  return quint16(p[0] | p[1] << 8);
}

/// Where the parts of a PE image lie that its Authenticode digest leaves out.
struct PeLayout {
  qint64 checksum = 0;       // the optional header's CheckSum (4 bytes)
  qint64 securityEntry = 0;  // the certificate table's data directory entry (8 bytes)
  qint64 tableOffset = 0;    // the certificate table
  qint64 tableSize = 0;
};

PeLayout layoutOf(const QByteArray& image) {
  // Without the DOS header's "MZ" and the "PE\0\0" it points to inside the file, the file is no
  // PE image at all; once both are found, a header cut off by the file's end is a short file.
  if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z') fail("not a PE image");
  const qint64 pe = u32At(image, 0x3c);
  if (pe + 4 > image.size() || u32At(image, pe) != 0x00004550) fail("not a PE image");
  const qint64 optional = pe + 24;
  const quint16 magic = u16At(image, optional);
  if (magic != 0x10b && magic != 0x20b) fail("unknown optional header");
  const bool plus = magic == 0x20b;
  const quint32 directories = u32At(image, optional + (plus ? 108 : 92));
  if (directories < 5) fail("the image has no certificate table entry");
  PeLayout layout;
  layout.checksum = optional + 64;
  layout.securityEntry = optional + (plus ? 112 : 96) + 4 * 8;
  layout.tableOffset = u32At(image, layout.securityEntry);
  layout.tableSize = u32At(image, layout.securityEntry + 4);
  if (layout.tableOffset == 0 || layout.tableSize == 0) fail("the file is not signed");
  // The table comes last, after everything the digest covers.
  if (layout.tableOffset < layout.securityEntry + 8 ||
      layout.tableOffset + layout.tableSize != image.size())
    fail("the certificate table is not at the end of the file");
  return layout;
}

/// The one PKCS#7 signed data of the table (WIN_CERTIFICATE, revision 2, PKCS signed data).
Pkcs7Ptr signatureOf(const QByteArray& image, const PeLayout& layout) {
  const quint32 length = u32At(image, layout.tableOffset);
  const quint16 revision = u16At(image, layout.tableOffset + 4);
  const quint16 type = u16At(image, layout.tableOffset + 6);
  if (length < 8 || length > layout.tableSize) fail("the certificate entry has a bad length");
  if (revision != 0x0200 || type != 0x0002) fail("the certificate entry is no PKCS#7 signature");
  // A second entry after the first (8-byte aligned) would be a signature nobody checks.
  if (((qint64(length) + 7) & ~qint64(7)) < layout.tableSize)
    fail("the certificate table holds more than one entry");
  const auto* der =
      reinterpret_cast<const unsigned char*>(image.constData()) + layout.tableOffset + 8;
  const unsigned char* cursor = der;
  Pkcs7Ptr p7(d2i_PKCS7(nullptr, &cursor, long(length - 8)));
  if (!p7 || !PKCS7_type_is_signed(p7.get())) fail("the signature is no PKCS#7 signed data");
  return p7;
}

/// The signed content (SpcIndirectDataContent): its DER, and the content octets inside the
/// outer SEQUENCE, which the signature covers.
struct SignedContent {
  const unsigned char* der = nullptr;
  long derLength = 0;
  const unsigned char* octets = nullptr;
  long octetsLength = 0;
};

SignedContent contentOf(PKCS7* p7) {
  PKCS7* inner = p7->d.sign ? p7->d.sign->contents : nullptr;
  char type[64] = {};
  if (!inner || !inner->type || OBJ_obj2txt(type, sizeof type, inner->type, 1) <= 0 ||
      std::string_view(type) != "1.3.6.1.4.1.311.2.1.4" || !inner->d.other ||
      inner->d.other->type != V_ASN1_SEQUENCE || !inner->d.other->value.sequence)
    fail("the signed content is no indirect data");
  const ASN1_STRING* sequence = inner->d.other->value.sequence;
  SignedContent content;
  content.der = ASN1_STRING_get0_data(sequence);
  content.derLength = ASN1_STRING_length(sequence);
  const unsigned char* cursor = content.der;
  long length = 0;
  int tag = 0, cls = 0;
  const int flags = ASN1_get_object(&cursor, &length, &tag, &cls, content.derLength);
  if ((flags & 0x80) || tag != V_ASN1_SEQUENCE || !(flags & V_ASN1_CONSTRUCTED) ||
      cursor + length != content.der + content.derLength)
    fail("the indirect data is malformed");
  content.octets = cursor;
  content.octetsLength = length;
  return content;
}

/// The SHA-256 image digest the indirect data names (its second element, a DigestInfo).
QByteArray signedDigestOf(const SignedContent& content) {
  const unsigned char* cursor = content.octets;
  const unsigned char* end = content.octets + content.octetsLength;
  long length = 0;
  int tag = 0, cls = 0;
  const int flags = ASN1_get_object(&cursor, &length, &tag, &cls, end - cursor);
  if ((flags & 0x80) || length > end - cursor) fail("the indirect data is malformed");
  cursor += length;  // SpcAttributeTypeAndOptionalValue
  const unsigned char* info = cursor;
  SigPtr digestInfo(d2i_X509_SIG(nullptr, &cursor, long(end - info)));
  if (!digestInfo || cursor != end) fail("the indirect data's digest is malformed");
  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* digest = nullptr;
  X509_SIG_get0(digestInfo.get(), &algorithm, &digest);
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  if (OBJ_obj2nid(object) != NID_sha256) fail("the image digest is not SHA-256");
  return QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(digest)),
                    ASN1_STRING_length(digest));
}

/// The image's own Authenticode SHA-256 digest.
QByteArray imageDigestOf(const QByteArray& image, const PeLayout& layout) {
  std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>> context(EVP_MD_CTX_new());
  const auto* bytes = reinterpret_cast<const unsigned char*>(image.constData());
  const auto part = [&](qint64 from, qint64 to) {
    if (EVP_DigestUpdate(context.get(), bytes + from, size_t(to - from)) != 1)
      fail("cannot hash the image");
  };
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    fail("cannot hash the image");
  part(0, layout.checksum);
  part(layout.checksum + 4, layout.securityEntry);
  part(layout.securityEntry + 8, layout.tableOffset);
  QByteArray digest(32, '\0');
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(digest.data()), &size) !=
          1 ||
      size != 32)
    fail("cannot hash the image");
  return digest;
}

}  // namespace

AuthenticodeSigner readAuthenticodeSigner(const QByteArray& image) {
  const PeLayout layout = layoutOf(image);
  const Pkcs7Ptr p7 = signatureOf(image, layout);
  const SignedContent content = contentOf(p7.get());
  if (signedDigestOf(content) != imageDigestOf(image, layout))
    fail("the file does not match its signature");

  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7.get());
  if (!signers || sk_PKCS7_SIGNER_INFO_num(signers) != 1) fail("the signature needs one signer");
  // The signature over the indirect data's octets, by the certificate the signature carries;
  // its chain is the system's to judge.
  // Behind a pass-through filter: given a memory BIO, PKCS7_verify copies it into one of its own
  // and leaks that copy when the signature's content cannot be opened.
  BioPtr octets(BIO_new(BIO_f_null()));
  if (octets) {
    BIO* memory = BIO_new_mem_buf(content.octets, int(content.octetsLength));
    if (memory)
      BIO_push(octets.get(), memory);
    else
      octets.reset();
  }
  if (!octets || PKCS7_verify(p7.get(), nullptr, nullptr, octets.get(), nullptr,
                              PKCS7_NOVERIFY | PKCS7_BINARY) != 1)
    fail("the signature does not verify");
  X509StackPtr certificates(PKCS7_get0_signers(p7.get(), nullptr, 0));
  if (!certificates || sk_X509_num(certificates.get()) != 1) fail("the signature needs one signer");
  X509* certificate = sk_X509_value(certificates.get(), 0);

  AuthenticodeSigner signer;
  signer.certificateSha256 = QByteArray(32, '\0');
  unsigned int size = 0;
  if (X509_digest(certificate, EVP_sha256(),
                  reinterpret_cast<unsigned char*>(signer.certificateSha256.data()), &size) != 1 ||
      size != 32)
    fail("cannot hash the signer's certificate");
  char subject[512] = {};
  X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof subject);
  signer.subject = QString::fromUtf8(subject);
  return signer;
}

AuthenticodeSigner readAuthenticodeSignerOfFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) fail("cannot read the file");
  if (file.size() > kAuthenticodeFileLimit) fail("the file is too large");
  const QByteArray image = file.readAll();
  if (file.error() != QFile::NoError) fail("cannot read the file");
  return readAuthenticodeSigner(image);
}

bool isPinnedPublisher(const QByteArray& sha256, const QString& pinned) {
  if (sha256.size() != 32) return false;
  const QByteArray hex = sha256.toHex();
  const QStringList fingerprints = pinned.split(u',', Qt::SkipEmptyParts);
  return std::any_of(fingerprints.begin(), fingerprints.end(), [&hex](const QString& entry) {
    return entry.trimmed().remove(u':').toLower().toLatin1() == hex;
  });
}

void verifyPinnedPublisher(const QString& path, const QString& pinned) {
  const AuthenticodeSigner signer = readAuthenticodeSignerOfFile(path);
  if (!isPinnedPublisher(signer.certificateSha256, pinned))
    throw AuthenticodeError(
        "the file is signed by another publisher: " + signer.subject.toStdString() + " (SHA-256 " +
        signer.certificateSha256.toHex().toStdString() + ")");
}

}  // namespace velmorin
