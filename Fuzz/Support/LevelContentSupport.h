#pragma once

// What the fuzz targets of level loading and the tile map's saved state need of a content
// folder: the resolver without a graphics device, every tile set a level names answered by one
// small tile set of the fuzzer's own, and small levels written with the game's level writer.

#include "FuzzSupport.h"
#include "Zelk2/Tiles/Fixtures/OneTileSetForAll.h"

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/RHI/RhiCapabilitiesBase.h>
#include <Vorn/ServiceLocator.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Formats/LevelWriter.h>
#include <Zelk2/LevelDescriptor.h>

#include <cstdint>
#include <memory>
#include <string>

namespace LevelFuzzing
{
	class NoDevice final : public Vorn::RHI::RhiCapabilitiesBase
	{
	};

	/**
		Once per process: the resolver draws nothing on a device and answers every tile set name with
		one tile set of five tiles written into a scratch folder (removed at exit).
	*/
	inline void InstallContent(const char* fuzzer)
	{
		static const bool installed = [fuzzer] {
			Vorn::ServiceLocator::Get().RegisterRhiCapabilities(std::make_unique<NoDevice>());
			Zelk2::ContentResolver::SetTileAtlasUpload([](const std::uint8_t*, std::int32_t, std::int32_t, bool) { return true; });
			Fixtures::InstallOneTileSetForAll(Fuzzing::ScratchFolder(fuzzer) + "/Tiles.qzt", 5);
			return true;
		}();
		static_cast<void>(installed);
	}

	/** One cell of a sprite layer written by writeLevel(): its tile and its event, with the event's flags and generator bytes. */
	struct Cell
	{
		std::uint16_t Tile = 0;
		Zelk2::EventType Event = Zelk2::EventType::Empty;
		std::uint8_t Params[16] = {};
		std::uint8_t Flags = 0;
		std::uint8_t GeneratorFlags = 0;
		std::uint8_t GeneratorDelay = 0;
	};

	/** What moves in a level written by writeLevel() besides its actors: its animated tile and a layer that scrolls by itself. */
	struct Motion
	{
		/** Frames of the animated tile from tile 1024 on; none when 0. */
		std::uint8_t AnimatedFrames = 0;
		/** In sixteenths of a frame. */
		std::uint16_t FrameDuration = 16;
		std::uint16_t Delay = 0;
		std::uint16_t DelayJitter = 0;
		bool PingPong = false;
		std::uint16_t PingPongDelay = 0;
		/** An 8 x 4 layer behind the sprite layer, of tiles 1 and 1024, moving by itself at these speeds. */
		bool Background = false;
		std::uint16_t BackgroundFlags = 0x08;
		std::uint8_t SpeedModels = 0;
		float AutoSpeedX = 0.0f;
		float AutoSpeedY = 0.0f;
		std::uint8_t RenderMode = 0;
	};

	/**
		A level of the game's format with a `width` × `height` sprite layer of `cells` (row by row; none
		without a sprite layer), the animated tile and the background layer of `motion`.
	*/
	inline std::string writeLevel(std::int32_t width, std::int32_t height, const Cell* cells, const Motion& motion)
	{
		using namespace Zelk2::Formats;
		Haxel::IO::MemoryStream output(4096);
		{
			LevelWriter writer(output, 0);
			LevelProperties properties;
			properties.TileSetName = "Tiles";
			writer.WriteLevelProperties(properties);
			writer.WritePalettes(nullptr, {});
			writer.WriteUInt8(0);
			writer.WriteVariableUint32(0);
			writer.WriteVariableUint32(0);
			writer.WriteUInt8(0);
			writer.WriteUInt16(1024);
			writer.WriteUInt16(motion.AnimatedFrames > 0 ? 1 : 0);
			if (motion.AnimatedFrames > 0) {
				writer.WriteUInt8(motion.AnimatedFrames);
				writer.WriteUInt16(motion.FrameDuration);
				writer.WriteUInt16(motion.Delay);
				writer.WriteUInt16(motion.DelayJitter);
				writer.WriteUInt8(motion.PingPong ? 1 : 0);
				writer.WriteUInt16(motion.PingPongDelay);
				for (std::uint8_t frame = 0; frame < motion.AnimatedFrames; frame++) {
					writer.WriteUInt8(0);
					writer.WriteUInt16(std::uint16_t(1 + frame % 4));
				}
			}
			writer.WriteUInt8(std::uint8_t((cells != nullptr ? 1 : 0) + (motion.Background ? 1 : 0)));
			if (motion.Background) {
				constexpr std::int32_t Width = 8, Height = 4;
				writer.WriteUInt8(1);
				writer.WriteUInt16(motion.BackgroundFlags);
				writer.WriteInt32(Width);
				writer.WriteInt32(Height);
				writer.WriteUInt8(motion.SpeedModels);
				for (float value : {0.0f, 0.0f, 0.5f, 0.5f, motion.AutoSpeedX, motion.AutoSpeedY}) {
					writer.WriteFloat(value);
				}
				writer.WriteUInt16(100);
				writer.WriteUInt8(motion.RenderMode);
				writer.Write("\xFF\xFF\xFF\xFF", 4);
				for (std::int32_t i = 0; i < Width * Height; i++) {
					writer.WriteUInt8(0);
					writer.WriteUInt16(std::uint16_t(i % 3 == 0 ? 1024 : 1));
				}
			}
			if (cells != nullptr) {
				writer.WriteUInt8(SpriteLayerType);
				writer.WriteUInt16(0x08);
				writer.WriteInt32(width);
				writer.WriteInt32(height);
				for (std::int32_t i = 0; i < width * height; i++) {
					writer.WriteUInt8(0);
					writer.WriteUInt16(cells[i].Tile);
				}
				for (std::int32_t i = 0; i < width * height; i++) {
					writer.WriteEvent(cells[i].Event, cells[i].Flags, cells[i].GeneratorFlags, cells[i].GeneratorDelay, cells[i].Params);
				}
			}
			writer.WriteVariableUint32(0);
			Fuzzing::Require(writer.Finish());
		}
		return std::string(reinterpret_cast<const char*>(output.GetBuffer()), std::size_t(output.GetSize()));
	}

	/** The same with an animated tile of `animatedFrames` frames of one frame each and no background. */
	inline std::string writeLevel(std::int32_t width, std::int32_t height, const Cell* cells, std::uint8_t animatedFrames)
	{
		Motion motion;
		motion.AnimatedFrames = animatedFrames;
		return writeLevel(width, height, cells, motion);
	}

	/** Loads the level file `bytes` as level loading does; false when it is refused. */
	inline bool load(const std::string& bytes, Zelk2::LevelDescriptor& descriptor, const Zelk2::LevelLoadOptions& options = {})
	{
		Haxel::IO::MemoryStream stream(bytes.data(), std::int64_t(bytes.size()));
		return Zelk2::ContentResolver::Get().TryLoadLevel(stream, "fuzz.qzl", options, descriptor);
	}
}
