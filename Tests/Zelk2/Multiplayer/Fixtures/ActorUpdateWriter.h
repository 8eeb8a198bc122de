#pragma once

// The server's actor update (`UpdateAllActors`) as a test makes it for a client: a body of sequence,
// frame count, record count with the full-update bit, and records field by field, then raw-deflated
// as the server sends it. A record writes the fields its flags name; the light count may be given
// apart from the lights written, and the record count apart from the records, so that a test can
// write the malformed updates it needs. The standard library and zlib alone: the benchmarks and the
// fuzz target write their updates with it too. The tests keep the bodies they write as seeds of
// ActorUpdateFuzzer (ActorUpdateFuzzSeed: a first byte 0, which has the fuzzer deflate the rest).

#include <zlib.h>

#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace MultiplayerTesting
{
	/** A light record as the update carries it. */
	struct UpdateLight
	{
		std::int16_t X = 0;
		std::int16_t Y = 0;
		std::uint8_t Intensity = 255;
		std::uint8_t Brightness = 255;
		/** The low 15 bits; the top bit is set when `Extent` is given. */
		std::uint16_t NearRadius = 0;
		std::uint16_t FarRadius = 0;
		std::optional<std::uint16_t> Extent;
	};

	/** One record: the fields after `Flags` are written only where the flags say. */
	struct UpdateRecord
	{
		std::uint32_t Id = 0;
		std::uint8_t Flags = 0;
		/** 1/512 pixel. */
		std::int32_t X = 0;
		std::int32_t Y = 0;
		std::uint32_t Animation = 0;
		/** 65535ths of a turn. */
		std::uint16_t Rotation = 0;
		/** Halves; 0x3C00 is 1.0. */
		std::uint16_t ScaleX = 0x3C00;
		std::uint16_t ScaleY = 0x3C00;
		std::uint8_t RendererType = 255;
		std::vector<UpdateLight> Lights;
		/** The light count written in place of the number of `Lights`. */
		std::optional<std::uint8_t> LightCount;
	};

	struct UpdateBody
	{
		std::uint32_t Sequence = 0;
		std::uint64_t Frames = 0;
		bool Full = false;
		std::vector<UpdateRecord> Records;
		/** The record count written in place of the number of `Records`. */
		std::optional<std::uint32_t> Count;
	};

	namespace UpdateFlags
	{
		constexpr std::uint8_t Position = 0x01;
		constexpr std::uint8_t Appearance = 0x02;
		constexpr std::uint8_t Visible = 0x04;
		constexpr std::uint8_t RestartHistory = 0x40;
		constexpr std::uint8_t Lights = 0x80;
	}

	namespace Implementation
	{
		inline void putVariable(std::vector<std::uint8_t>& out, std::uint64_t value)
		{
			while (value >= 0x80) {
				out.push_back(std::uint8_t(value | 0x80));
				value >>= 7;
			}
			out.push_back(std::uint8_t(value));
		}
		template<class T>
		void putValue(std::vector<std::uint8_t>& out, T value)
		{
			for (std::size_t i = 0; i < sizeof(T); i++) {
				out.push_back(std::uint8_t(std::uint64_t(value) >> (8 * i)));
			}
		}
	}

	/** `body` raw-deflated at level 9, as the server sends its updates; empty when zlib fails. */
	inline std::vector<std::uint8_t> rawDeflated(const std::uint8_t* body, std::size_t size)
	{
		z_stream z{};
		if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
			return {};
		}
		std::vector<std::uint8_t> out(deflateBound(&z, uLong(size)));
		z.next_in = const_cast<Bytef*>(body);
		z.avail_in = uInt(size);
		z.next_out = out.data();
		z.avail_out = uInt(out.size());
		const bool finished = (deflate(&z, Z_FINISH) == Z_STREAM_END);
		out.resize(finished ? z.total_out : 0);
		deflateEnd(&z);
		return out;
	}
	inline std::vector<std::uint8_t> rawDeflated(const std::vector<std::uint8_t>& body)
	{
		return rawDeflated(body.data(), body.size());
	}

	/** The inflated content of `update`. */
	inline std::vector<std::uint8_t> writeUpdateBody(const UpdateBody& update)
	{
		using Implementation::putValue;
		using Implementation::putVariable;
		std::vector<std::uint8_t> out;
		putVariable(out, update.Sequence);
		putVariable(out, update.Frames);
		const std::uint32_t count = (update.Count.has_value() ? *update.Count : std::uint32_t(update.Records.size()));
		putVariable(out, std::uint32_t(count << 1) | (update.Full ? 1u : 0u));
		for (const UpdateRecord& record : update.Records) {
			putVariable(out, record.Id);
			out.push_back(record.Flags);
			if ((record.Flags & UpdateFlags::Position) != 0) {
				putValue<std::int32_t>(out, record.X);
				putValue<std::int32_t>(out, record.Y);
			}
			if ((record.Flags & UpdateFlags::Appearance) != 0) {
				putVariable(out, record.Animation);
				putValue<std::uint16_t>(out, record.Rotation);
				putValue<std::uint16_t>(out, record.ScaleX);
				putValue<std::uint16_t>(out, record.ScaleY);
				out.push_back(record.RendererType);
			}
			if ((record.Flags & UpdateFlags::Lights) != 0) {
				out.push_back(record.LightCount.has_value() ? *record.LightCount : std::uint8_t(record.Lights.size()));
				for (const UpdateLight& light : record.Lights) {
					putValue<std::int16_t>(out, light.X);
					putValue<std::int16_t>(out, light.Y);
					out.push_back(light.Intensity);
					out.push_back(light.Brightness);
					putValue<std::uint16_t>(out, std::uint16_t((light.NearRadius & 0x7FFF) | (light.Extent.has_value() ? 0x8000 : 0)));
					putValue<std::uint16_t>(out, light.FarRadius);
					if (light.Extent.has_value()) {
						putValue<std::uint16_t>(out, *light.Extent);
					}
				}
			}
		}
		return out;
	}

	/** `body` as a seed of ActorUpdateFuzzer: the first byte 0 has the fuzzer deflate the rest. */
	inline std::string ActorUpdateFuzzSeed(const std::vector<std::uint8_t>& body)
	{
		return std::string(1, '\0') + std::string(body.begin(), body.end());
	}

	/** `update` as the payload of the packet: its body raw-deflated. */
	inline std::vector<std::uint8_t> updatePayload(const UpdateBody& update)
	{
		return rawDeflated(writeUpdateBody(update));
	}
}
