// The stored configuration document: decoding any bytes either fails with a
// decoding error or gives a configuration that encodes, and encoding then
// decoding gives an equal configuration and the very same bytes again.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_check.h"
#include "model/configuration.h"
#include "model/configuration_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velquin::Configuration;
  auto decoded = Configuration::decodeJSON(std::span<const std::uint8_t>(data, size));
  if (!decoded) {
    const auto& error = decoded.error();
    FUZZ_CHECK(error.code == velquin::configurationDecodingErrorCode, "a rejected document gives the decoding error");
    FUZZ_CHECK(error.domain == velquin::configurationErrorDomain, "the decoding error is in the coder's domain");
    FUZZ_CHECK(!error.localizedDescription.empty(), "the decoding error says what is wrong");
    return 0;
  }

  // The parser only accepts valid UTF-8, so whatever it gave can be written.
  auto encoded = decoded->encodeJSON();
  FUZZ_CHECK(encoded.has_value(), "a decoded configuration encodes");
  auto again = Configuration::decodeJSON(*encoded);
  FUZZ_CHECK(again.has_value(), "an encoded configuration decodes");
  FUZZ_CHECK(*again == *decoded, "encode then decode gives an equal configuration");
  auto reencoded = again->encodeJSON();
  FUZZ_CHECK(reencoded.has_value() && *reencoded == *encoded, "writing is stable: the same bytes every time");
  return 0;
}
