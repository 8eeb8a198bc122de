/*
 * Turns a byte range into unpadded URL-safe Base64 text: the result is sized exactly up front,
 * then filled in one pass over three-byte groups and a tail.
 */
#include "Shared/Base/Base64.h"

namespace Haxel::Base64
{
	namespace
	{
		constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
	}

	Containers::String EncodeUrlSafe(const std::uint8_t* first, const std::uint8_t* end)
	{
		if (first == nullptr || end <= first) {
			return {};
		}
		const std::size_t length = std::size_t(end - first);
		const std::size_t whole = length / 3;
		const std::size_t rest = length % 3;
		// The tail needs one character more than it has bytes: 5 bytes are one group and a pair,
		// so 4 + 3 = 7.
		Containers::String result{Containers::Uninitialized, whole * 4 + (rest != 0 ? rest + 1 : 0)};
		char* out = result.data();

		const std::uint8_t* in = first;
		for (std::size_t i = 0; i < whole; i++, in += 3) {
			const std::uint32_t bits = (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
			out[0] = Alphabet[bits >> 18];
			out[1] = Alphabet[(bits >> 12) & 0x3F];
			out[2] = Alphabet[(bits >> 6) & 0x3F];
			out[3] = Alphabet[bits & 0x3F];
			out += 4;
		}
		if (rest == 1) {
			out[0] = Alphabet[in[0] >> 2];
			out[1] = Alphabet[(in[0] & 0x03) << 4];
		} else if (rest == 2) {
			const std::uint32_t bits = (std::uint32_t(in[0]) << 8) | in[1];
			out[0] = Alphabet[bits >> 10];
			out[1] = Alphabet[(bits >> 4) & 0x3F];
			// The last 4 bits are filled up with two zero bits.
			out[2] = Alphabet[(bits << 2) & 0x3F];
		}
		return result;
	}
}
