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
  // How the blocks are compressed: by the processor's SHA instructions where it has them (the
  // same digest, an order of magnitude faster), or always by the portable code.
  enum class Engine { best, portable };

  explicit Sha256(Engine engine = Engine::best);
  // Adds bytes to the message.
  void update(std::span<const std::byte> bytes);
  // The digest of everything added, as 64 lower-case hexadecimal digits. Ends the message.
  std::string hex_digest();
  // True when this digest uses the processor's SHA instructions.
  bool accelerated() const noexcept { return accelerated_; }

 private:
  // Compresses count whole 64-byte blocks into the state.
  void compress(const std::uint8_t* blocks, std::size_t count);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes added
  bool accelerated_ = false;
};

}  // namespace noisemodel
