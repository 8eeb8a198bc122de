#pragma once

// The server's actor update (`UpdateAllActors`) as a client reads it: the raw-deflated body inflated,
// then its sequence, frame count and entries field by field. A body that does not inflate whole, an
// entry cut short or bytes left after the last entry fail the calling test. Link zlib.

#include "RecordingTransport.h"

#include <Shared/Containers/ArrayView.h>
#include <Zelk2/Multiplayer/PacketReader.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace MultiplayerTesting
{
	/** One entry of an update. */
	struct ActorUpdateEntry
	{
		std::uint32_t Id = 0;
		std::uint8_t Flags = 0;
		std::int32_t X = 0;
		std::int32_t Y = 0;
		std::uint32_t Animation = 0;
		std::uint16_t Rotation = 0;
		std::uint16_t ScaleX = 0;
		std::uint16_t ScaleY = 0;
		std::uint8_t RendererType = 0;
		/** The light count, then each light's record as sent. */
		std::vector<std::uint8_t> Lights;
	};

	struct ActorUpdate
	{
		Zelk2::Multiplayer::NetworkChannel Channel;
		std::uint32_t Sequence = 0;
		std::uint64_t Frames = 0;
		bool Full = false;
		std::vector<ActorUpdateEntry> Entries;
	};

	/** The raw-deflated `compressed`, inflated; empty, with a failure, when it is not one whole stream. */
	inline std::vector<std::uint8_t> inflated(const std::vector<std::uint8_t>& compressed)
	{
		z_stream z{};
		EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
		std::vector<std::uint8_t> output(1 << 20);
		z.next_in = const_cast<Bytef*>(compressed.data());
		z.avail_in = uInt(compressed.size());
		z.next_out = output.data();
		z.avail_out = uInt(output.size());
		const int result = inflate(&z, Z_FINISH);
		EXPECT_EQ(result, Z_STREAM_END);
		EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream";
		output.resize(result == Z_STREAM_END ? z.total_out : 0);
		inflateEnd(&z);
		return output;
	}

	/** `packet`, an `UpdateAllActors` as sent, read as a client reads it. */
	inline ActorUpdate readActorUpdate(const SentPacket& packet)
	{
		ActorUpdate update;
		update.Channel = packet.Channel;
		const std::vector<std::uint8_t> body = inflated(packet.Bytes);
		Zelk2::Multiplayer::PacketReader reader(Haxel::Containers::ArrayView<const std::uint8_t>(body.data(), body.size()));
		std::uint32_t count = 0;
		EXPECT_TRUE(reader.ReadVariable(update.Sequence) && reader.ReadVariable(update.Frames) && reader.ReadVariable(count));
		update.Full = (count & 1) != 0;
		for (std::uint32_t i = 0; i < (count >> 1); i++) {
			ActorUpdateEntry entry;
			if (!reader.ReadVariable(entry.Id) || !reader.ReadValue(entry.Flags)) {
				ADD_FAILURE() << "entry " << i << " of " << (count >> 1) << " is cut short";
				break;
			}
			if ((entry.Flags & 0x01) != 0) {
				EXPECT_TRUE(reader.ReadValue(entry.X) && reader.ReadValue(entry.Y));
			}
			if ((entry.Flags & 0x02) != 0) {
				EXPECT_TRUE(reader.ReadVariable(entry.Animation) && reader.ReadValue(entry.Rotation) && reader.ReadValue(entry.ScaleX) &&
					reader.ReadValue(entry.ScaleY) && reader.ReadValue(entry.RendererType));
			}
			if ((entry.Flags & 0x80) != 0) {
				std::uint8_t lights = 0;
				EXPECT_TRUE(reader.ReadValue(lights));
				entry.Lights.push_back(lights);
				for (std::uint8_t light = 0; light < lights; light++) {
					Haxel::Containers::ArrayView<const std::uint8_t> record;
					if (!reader.ReadBytes(10, record)) {
						ADD_FAILURE() << "light " << int(light) << " of entry " << i << " is cut short";
						break;
					}
					entry.Lights.insert(entry.Lights.end(), record.begin(), record.end());
					if ((record[7] & 0x80) != 0) {
						EXPECT_TRUE(reader.ReadBytes(2, record));
						entry.Lights.insert(entry.Lights.end(), record.begin(), record.end());
					}
				}
			}
			update.Entries.push_back(std::move(entry));
		}
		EXPECT_EQ(reader.GetRemaining(), 0u);
		return update;
	}
}
