// SHA-256 of a byte stream, for the provenance of the data base files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace noisemodel {

class Sha256 {
 public:
  Sha256();
  // Adds bytes to the message.
  void update(std::span<const std::byte> bytes);
  // The digest of everything added, as 64 lower-case hexadecimal digits. Ends the message.
  std::string hex_digest();

 private:
  void compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes added
};

}  // namespace noisemodel
