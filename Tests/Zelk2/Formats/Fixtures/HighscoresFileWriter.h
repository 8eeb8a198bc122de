#pragma once

// Highscores files written from plain descriptions, apart from the game's writer, so that its
// reader is checked against the layout itself: the common header (any magic, type and version) and
// the body deflated raw at level 9, or bytes of the test's own. What it writes is kept as seeds of
// the highscores fuzz target. A reader of the same layout lets tests look into what the game wrote.

#include <Support/TestSupport.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

namespace HighscoresTesting
{
	struct Entry
	{
		std::string name;
		std::uint64_t userId = 0;
		std::uint32_t flags = 0;
		std::uint8_t playerType = 1;
		std::uint8_t difficulty = 2;
		std::int32_t lives = 3;
		std::int32_t score = 0;
		std::int32_t gems[4] = {};
		std::int64_t timestamp = 0;
		std::uint64_t elapsed = 0;
	};

	inline void putVariable(std::string& out, std::uint64_t value)
	{
		while (value > 0x7F) {
			out += char(std::uint8_t(value | 0x80));
			value >>= 7;
		}
		out += char(std::uint8_t(value));
	}
	inline void putSigned(std::string& out, std::int64_t value)
	{
		putVariable(out, (std::uint64_t(value) << 1) ^ std::uint64_t(value >> 63));
	}
	inline void putSigned32(std::string& out, std::int32_t value)
	{
		putVariable(out, (std::uint32_t(value) << 1) ^ std::uint32_t(value >> 31));
	}

	/** The body of `series` as the layout has it, counts as given unless `counts` overrides them. */
	inline std::string body(const std::vector<std::vector<Entry>>& series, std::optional<std::uint32_t> seriesCount = {})
	{
		std::string out;
		putVariable(out, seriesCount.value_or(std::uint32_t(series.size())));
		for (const auto& entries : series) {
			putVariable(out, entries.size());
			for (const Entry& e : entries) {
				out += char(std::uint8_t(e.name.size()));
				out += e.name;
				putVariable(out, e.userId);
				putVariable(out, e.flags);
				out += char(e.playerType);
				out += char(e.difficulty);
				putSigned32(out, e.lives);
				putSigned32(out, e.score);
				for (std::int32_t g : e.gems) {
					putSigned32(out, g);
				}
				putSigned(out, e.timestamp);
				putVariable(out, e.elapsed);
			}
		}
		return out;
	}

	/** `data` deflated raw at level 9, as the game writes it. */
	inline std::string deflateRaw(const std::string& data)
	{
		z_stream stream{};
		deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
		std::string out(deflateBound(&stream, uLong(data.size())) + 16, '\0');
		stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
		stream.avail_in = uInt(data.size());
		stream.next_out = reinterpret_cast<Bytef*>(out.data());
		stream.avail_out = uInt(out.size());
		deflate(&stream, Z_FINISH);
		out.resize(stream.total_out);
		deflateEnd(&stream);
		return out;
	}

	inline std::string inflateRaw(const std::string& data)
	{
		z_stream stream{};
		inflateInit2(&stream, -15);
		std::string out;
		char buffer[4096];
		stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
		stream.avail_in = uInt(data.size());
		int result = Z_OK;
		while (result == Z_OK) {
			stream.next_out = reinterpret_cast<Bytef*>(buffer);
			stream.avail_out = sizeof(buffer);
			result = inflate(&stream, Z_NO_FLUSH);
			out.append(buffer, sizeof(buffer) - stream.avail_out);
		}
		inflateEnd(&stream);
		return out;
	}

	/** A whole file: magic, `type`, `version`, then `bodyBytes` deflated. */
	inline std::string file(const std::string& bodyBytes, std::uint8_t type = 7, std::uint16_t version = 1)
	{
		std::string out(11, '\0');
		const std::uint64_t magic = 0x2095A59FF0BFBBEF;
		std::memcpy(out.data(), &magic, 8);
		out[8] = char(type);
		std::memcpy(out.data() + 9, &version, 2);
		out += deflateRaw(bodyBytes);
		Testing::KeepFuzzSeed("HighscoresFileFuzzer", out);
		return out;
	}

	/** The series counts and entry scores of a file the game wrote; empty when it is no highscores file of revision 1. */
	inline std::vector<std::vector<std::int32_t>> readScores(const std::string& fileBytes)
	{
		std::vector<std::vector<std::int32_t>> result;
		if (fileBytes.size() < 11 || std::uint8_t(fileBytes[8]) != 7 || fileBytes[9] != 1 || fileBytes[10] != 0) {
			return result;
		}
		const std::string data = inflateRaw(fileBytes.substr(11));
		std::size_t at = 0;
		auto variable = [&]() {
			std::uint64_t value = 0;
			for (std::uint32_t shift = 0; at < data.size(); shift += 7) {
				const std::uint8_t byte = std::uint8_t(data[at++]);
				value |= std::uint64_t(byte & 0x7F) << shift;
				if ((byte & 0x80) == 0) {
					break;
				}
			}
			return value;
		};
		const std::uint64_t seriesCount = variable();
		for (std::uint64_t s = 0; s < seriesCount; s++) {
			result.emplace_back();
			const std::uint64_t count = variable();
			for (std::uint64_t i = 0; i < count && at < data.size(); i++) {
				at += 1 + std::uint8_t(data[at]);
				variable();
				variable();
				at += 2;
				variable();
				const std::uint32_t score = std::uint32_t(variable());
				result.back().push_back(std::int32_t((score >> 1) ^ (0u - (score & 1u))));
				for (int g = 0; g < 4; g++) {
					variable();
				}
				variable();
				variable();
			}
		}
		return result;
	}
}
