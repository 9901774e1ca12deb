// SHA-1 and the RSA signature check through the Crypto device's slots, beside
// OpenSSL's libcrypto in the same run on the same bytes:
//   - 1 MB hashed in one call (ours) and through SHA1_Update (OpenSSL);
//   - 64-byte messages, each its own one-call digest (ours) beside OpenSSL's
//     three ways: SHA1() (which sets up a digest object every call),
//     SHA1_Init/Update/Final on a stack context, and one EVP_MD_CTX reused
//     with a fetched SHA-1; the fastest of them is the peer;
//   - RSA-2048 verification of a SHA-1 PKCS#1 v1.5 signature (ours,
//     OpenSSL's RSA_verify).
//
//   crypto_bench SIGNATURES.txt [--rounds N]
//
// SIGNATURES.txt is the openssl-made fixture of the crypto unit tests. Every
// result is checked against OpenSSL's before anything is timed; each time is
// the best of N rounds, the two sides taking turns, in processor time of this
// thread, which other work on a shared machine disturbs less than the clock.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <ruq/crypto.h>

#include "core/device.h"
#include "core/error.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The goals: our 1 MB speed at least 0.8 of OpenSSL's, our 64-byte messages
// at least as many as OpenSSL's fastest way hashes, our verification at most
// OpenSSL's time.
constexpr double kLargeGoal = 0.8;
constexpr double kSmallGoal = 1.0;
constexpr double kVerifyGoal = 1.0;

double now() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

Bytes fromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The first key of `bits` bits in the fixture: its fields by name.
std::map<std::string, std::string> readKey(const char* path, const std::string& bits) {
  std::ifstream file(path);
  std::map<std::string, std::string> fields;
  std::string line;
  while (std::getline(file, line)) {
    size_t equals = line.find(" = ");
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    if (key == "bits" && !fields.empty() && fields["bits"] == bits && fields.count("bare")) break;
    if (key == "bits") fields.clear();
    fields[key] = line.substr(equals + 3);
  }
  if (fields["bits"] != bits) {
    fprintf(stderr, "no %s-bit key in %s\n", bits.c_str(), path);
    exit(2);
  }
  return fields;
}

// Runs `body` (which does `work` units) until it has taken long enough to
// time, and gives the best time per unit over the rounds.
template <typename Body>
double bestPerUnit(int rounds, double work, Body body) {
  double best = 1e30;
  for (int round = 0; round < rounds; round++) {
    double start = now();
    body();
    double elapsed = (now() - start) / work;
    if (elapsed < best) best = elapsed;
  }
  return best;
}

void verdict(const char* what, double ratio, double goal, bool higherIsBetter) {
  bool met = higherIsBetter ? ratio >= goal : ratio <= goal;
  printf("  %-44s %6.2f  (goal %s %.1f: %s)\n", what, ratio, higherIsBetter ? ">=" : "<=", goal,
         met ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: crypto_bench SIGNATURES.txt [--rounds N]\n");
    return 2;
  }
  int rounds = 5;
  if (argc >= 4 && strcmp(argv[2], "--rounds") == 0) rounds = atoi(argv[3]);
  if (devicesStart(SW_ERROR | SW_CRYPTO) != 0) return 2;

  // 1 MB.
  Bytes large(1 << 20);
  for (size_t i = 0; i < large.size(); i++) large[i] = uint8_t(i * 2654435761u >> 13);
  uint8_t ours[20], theirs[20];
  ruqCryptoSha1(large.data(), uint32_t(large.size()), ours);
  SHA1(large.data(), large.size(), theirs);
  if (memcmp(ours, theirs, 20) != 0) {
    fprintf(stderr, "the 1 MB digests differ\n");
    return 1;
  }
  double oursLarge = 0, theirsLarge = 0;
  for (int turn = 0; turn < 2; turn++) {
    oursLarge = bestPerUnit(rounds, 1, [&] { ruqCryptoSha1(large.data(), uint32_t(large.size()), ours); });
    theirsLarge = bestPerUnit(rounds, 1, [&] {
      SHA_CTX context;
      SHA1_Init(&context);
      SHA1_Update(&context, large.data(), large.size());
      SHA1_Final(theirs, &context);
    });
  }

  // 64-byte messages, each from its own place in the buffer.
  const int messages = 20000;
  for (int i = 0; i < 64; i++) {
    ruqCryptoSha1(large.data() + i * 65, 64, ours);
    SHA1(large.data() + i * 65, 64, theirs);
    if (memcmp(ours, theirs, 20) != 0) {
      fprintf(stderr, "the 64-byte digests differ\n");
      return 1;
    }
  }
  double oursSmall = bestPerUnit(rounds, messages, [&] {
    for (int i = 0; i < messages; i++) ruqCryptoSha1(large.data() + (i & 4095) * 65, 64, ours);
  });
  double oneCall = bestPerUnit(rounds, messages, [&] {
    for (int i = 0; i < messages; i++) SHA1(large.data() + (i & 4095) * 65, 64, theirs);
  });
  double threeCalls = bestPerUnit(rounds, messages, [&] {
    for (int i = 0; i < messages; i++) {
      SHA_CTX context;
      SHA1_Init(&context);
      SHA1_Update(&context, large.data() + (i & 4095) * 65, 64);
      SHA1_Final(theirs, &context);
    }
  });
  EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  EVP_MD_CTX* reused = EVP_MD_CTX_new();
  unsigned evpLength = 0;
  EVP_DigestInit_ex(reused, sha1, nullptr);
  EVP_DigestUpdate(reused, large.data() + 7 * 65, 64);
  EVP_DigestFinal_ex(reused, theirs, &evpLength);
  ruqCryptoSha1(large.data() + 7 * 65, 64, ours);
  if (evpLength != 20 || memcmp(ours, theirs, 20) != 0) {
    fprintf(stderr, "the EVP digest differs\n");
    return 1;
  }
  double evp = bestPerUnit(rounds, messages, [&] {
    for (int i = 0; i < messages; i++) {
      EVP_DigestInit_ex(reused, sha1, nullptr);
      EVP_DigestUpdate(reused, large.data() + (i & 4095) * 65, 64);
      EVP_DigestFinal_ex(reused, theirs, &evpLength);
    }
  });
  EVP_MD_CTX_free(reused);
  EVP_MD_free(sha1);
  double theirsSmall = oneCall < threeCalls ? oneCall : threeCalls;
  if (evp < theirsSmall) theirsSmall = evp;

  // RSA-2048.
  auto key = readKey(argv[1], "2048");
  Bytes n = fromHex(key["n"]), e = fromHex(key["e"]), digest = fromHex(key["digest"]),
        signature = fromHex(key["signature"]);
  RSA* rsa = RSA_new();
  RSA_set0_key(rsa, BN_bin2bn(n.data(), int(n.size()), nullptr), BN_bin2bn(e.data(), int(e.size()), nullptr),
               nullptr);
  auto oursVerify = [&] {
    return ruqCryptoSignatureVerify(signature.data(), uint32_t(signature.size()), digest.data(), 20, n.data(),
                                    uint32_t(n.size()), e.data(), uint32_t(e.size()));
  };
  auto theirsVerify = [&] {
    return RSA_verify(NID_sha1, digest.data(), 20, signature.data(), unsigned(signature.size()), rsa);
  };
  if (oursVerify() != 0 || theirsVerify() != 1) {
    fprintf(stderr, "the 2048-bit signature does not verify on both sides\n");
    return 1;
  }
  const int checks = 50;
  double oursRsa = 0, theirsRsa = 0;
  for (int turn = 0; turn < 2; turn++) {
    oursRsa = bestPerUnit(rounds, checks, [&] {
      for (int i = 0; i < checks; i++) oursVerify();
    });
    theirsRsa = bestPerUnit(rounds, checks, [&] {
      for (int i = 0; i < checks; i++) theirsVerify();
    });
  }
  RSA_free(rsa);

  printf("SHA-1 of 1 MB:            ours %8.1f MB/s     OpenSSL SHA1_Update %8.1f MB/s\n", 1 / oursLarge,
         1 / theirsLarge);
  printf("SHA-1 of 64-byte messages: ours %8.0f msg/s    OpenSSL SHA1()      %8.0f msg/s\n", 1 / oursSmall,
         1 / oneCall);
  printf("                                                  SHA1_Init/Update/Final %8.0f msg/s\n", 1 / threeCalls);
  printf("                                                  reused EVP_MD_CTX   %8.0f msg/s\n", 1 / evp);
  printf("RSA-2048 verification:     ours %8.1f us       OpenSSL RSA_verify  %8.1f us\n", oursRsa * 1e6,
         theirsRsa * 1e6);
  printf("ratios:\n");
  verdict("1 MB speed, ours / OpenSSL", theirsLarge / oursLarge, kLargeGoal, true);
  verdict("64-byte messages per second, ours / fastest", theirsSmall / oursSmall, kSmallGoal, true);
  verdict("RSA-2048 verification time, ours / OpenSSL", oursRsa / theirsRsa, kVerifyGoal, false);
  devicesStop(DEVICES_ALL);
  return 0;
}
