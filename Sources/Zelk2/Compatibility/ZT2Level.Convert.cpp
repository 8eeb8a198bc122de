// A legacy level read by ZT2Level::Open() written as the game's own level file: events converted
// to the game's event types, level names turned into level tokens, texts into rich text, layers
// with their speeds, render modes and tile flags, and the water level and light that a level's
// start position implies.

#include "Zelk2/Compatibility/ZT2Level.h"

#include "Shared/Base/Format.h"
#include "Shared/Base/Log.h"
#include "Shared/Containers/StringUtils.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Zelk2/Compatibility/EventConverter.h"
#include "Zelk2/Compatibility/LegacyText.h"
#include "Zelk2/Formats/LevelWriter.h"

#include <algorithm>
#include <cstring>
#include <utility>

using Haxel::Containers::SmallVector;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;
using Zelk2::Formats::LevelWriter;

namespace Zelk2::Compatibility
{
	namespace
	{
		constexpr std::int32_t FileBufferSize = 8192;
		/** The level file counts its layers in one byte. */
		constexpr std::size_t MaxLayerCount = 255;
		// This count is one byte too, but surplus tile sets are dropped, while surplus layers make
		// the conversion fail.
		constexpr std::size_t MaxExtraTilesets = 255;
		constexpr std::uint8_t EventGenerator = 216;
		constexpr std::uint8_t EventMultiplayerStart = 31;
		/** The last legacy layer: the sky, which may be drawn as a textured background. */
		constexpr std::int32_t SkyLayer = 7;
		constexpr std::uint8_t TileTypeTranslucent = 1;
		constexpr std::uint8_t TileTypeInvisible = 3;
		constexpr std::uint8_t TileTypeSpecial = 4;
		// Taken out of a tile value before the value is compared with tile counts, as it lies
		// above the ids.
		constexpr std::uint16_t VerticalFlipBit = 0x2000;
		/** Rich-text conversion stops once it has written this much. */
		constexpr std::size_t RichTextLimit = 1008;
		/** The longest step of the rich-text conversion: a colour tag and a three-byte character. */
		constexpr std::size_t RichTextStepMax = 20;
		// A text's length is written in 16 bits; WriteTexts() cuts what lies beyond.
		constexpr std::size_t MaxLevelText = 65535;

		/** The colours of a legacy colour run, from the second letter on (the first ends any colour). */
		constexpr std::uint32_t RunColors[7] = {0x707485, 0x409062, 0x629040, 0x804040, 0x6270D0, 0xC07050, 0xA05C6A};

		// Compares case exactly, so callers lower-case the name first. The result is a view into
		// `name` and must not outlive it.
		StringView withoutSuffix(StringView name, StringView suffix)
		{
			return name.hasSuffix(suffix) ? name.exceptSuffix(suffix.size()) : name;
		}

		/** The level file's form of a speed model: only three of the legacy models move differently. */
		std::uint8_t speedModel(std::int32_t model)
		{
			switch (model) {
				case 1:
					return 1;
				case 4:
					return 2;
				case 5:
					return 3;
				default:
					return 0;
			}
		}

		// Only the low two bits select: 0 gives 0x70, and 6 gives the same 0x40 as 2. The low four
		// bits of each result are zero, which leaves room for the flags writeEvent() adds.
		std::uint8_t difficultyFlags(std::uint8_t difficulty)
		{
			static constexpr std::uint8_t Flags[4] = {0x70, 0x10, 0x40, 0xD0};
			return Flags[difficulty & 3];
		}

		/** Every colour of a legacy palette opaque, except the first, which is transparent black. */
		void convertPalette(const std::uint8_t* rgb, std::uint32_t* colors)
		{
			colors[0] = 0;
			for (std::int32_t i = 1; i < 256; i++) {
				// Red ends up in the lowest byte: the bytes 0x12, 0x34, 0x56 become 0xFF563412.
				colors[i] = std::uint32_t(rgb[i * 3]) | (std::uint32_t(rgb[i * 3 + 1]) << 8) | (std::uint32_t(rgb[i * 3 + 2]) << 16) | 0xFF000000u;
			}
		}

		// Joins the parts as "episode/level", or gives the level alone when the token has no
		// episode.
		String tokenText(const ZT2Level::LevelToken& token)
		{
			return (token.Episode.empty() ? token.Level : String::concatenate(token.Episode, '/', token.Level));
		}

		/** The legacy markup of a help text as the game's rich text (tags start with byte 0x0C). */
		String convertRichText(StringView text)
		{
			// The loop starts a step only below RichTextLimit, so a step begins at 1007 at the
			// latest and the reserve must hold all it writes. The longest is byte 0x0C, a
			// 13-character colour tag and 3 bytes of text, 17 in all.
			char result[RichTextLimit + RichTextStepMax];
			std::size_t written = 0;
			// The colour state: `colorDue` asks for a tag before the next printed character,
			// `rainbow` says that a '#' has opened a run, and `frozen` keeps the colour from
			// moving on.
			bool colorDue = false;
			bool frozen = true;
			bool rainbow = false;
			std::uint32_t colorIndex = 0;
			const std::size_t size = text.size();
			for (std::size_t i = 0; i < size && written < RichTextLimit; i++) {
				const std::uint8_t c = std::uint8_t(text[i]);
				const std::uint8_t next = (i + 1 < size ? std::uint8_t(text[i + 1]) : 0);
				if (c == '@') {
					result[written++] = '\n';
					continue;
				}
				// Byte 0xA7 with a digit becomes a width tag: '3' gives 100 - 30, so "[w:70]". In
				// a moving run it uses up a colour just as a printed character does. The extra
				// `i++` swallows the digit.
				if (c == 0xA7 && next >= '0' && next <= '9') {
					result[written++] = '\x0C';
					written += Haxel::formatInto(result + written, sizeof(result) - written, "[w:{}]", 100 - 10 * std::int32_t(next - '0'));
					if (!frozen && rainbow) {
						colorIndex++;
					}
					i++;
					continue;
				}
				if (c == 0xA7 && next == '/') {
					result[written++] = '\x0C';
					written += Haxel::formatInto(result + written, sizeof(result) - written, "[/w]");
					i++;
					continue;
				}
				// The colour index is not reset, so a second '#' goes on from the colour reached
				// so far.
				if (c == '#') {
					rainbow = true;
					frozen = false;
					colorDue = true;
					continue;
				}
				// The first '~' freezes the run in its current colour; the second ends it, and
				// index 0 makes the next printed character start with "[/c]". Outside a run the
				// test fails and '~' is printed as text.
				if (c == '~' && rainbow) {
					if (!frozen) {
						frozen = true;
					} else {
						colorIndex = 0;
						colorDue = true;
						frozen = false;
						rainbow = false;
					}
					continue;
				}
				// Steps one colour on, unless frozen; the bar itself is swallowed either way. As
				// `frozen` starts out true, bars before the first '#' have no effect.
				if (c == '|') {
					if (!frozen) {
						colorIndex++;
						colorDue = true;
					}
					continue;
				}
				if (colorDue) {
					result[written++] = '\x0C';
					// Eight steps make a cycle: a multiple of 8 ends any colour, the others pick
					// entries 0 to 6. Index 9 leaves 1, so entry 0 is written as "[c:#00707485]".
					if (colorIndex % 8 == 0) {
						written += Haxel::formatInto(result + written, sizeof(result) - written, "[/c]");
					} else {
						written += Haxel::formatInto(result + written, sizeof(result) - written, "[c:#{:.8x}]", RunColors[colorIndex % 8 - 1]);
					}
				}
				written += std::size_t(WriteWindows1250AsUtf8(c, result + written));
				if (rainbow && !frozen) {
					// A space keeps its colour for the character after it, and the character
					// before '~' keeps the colour that is to be frozen. In "#a b", 'a' gets
					// "[/c]", the space gets the first colour's tag, and 'b' shares that colour
					// without a tag of its own.
					if (c == ' ' || next == '~') {
						colorDue = false;
					} else {
						colorIndex++;
						colorDue = true;
					}
				} else {
					colorDue = false;
				}
			}
			return String(result, written);
		}

		/** The tile flags and id of one layer cell. */
		struct Cell
		{
			std::uint8_t Flags;
			std::uint16_t Id;
		};

		/** One converted event, on the grid or off it, with its difficulty, light and generator flags. */
		template<class Event>
		void writeEvent(LevelWriter& writer, const Event& event)
		{
			// Difficulty fills the high bits and the rest is added below: an illuminated event of
			// difficulty 0 gives 0x70 | 0x04 = 0x74, and a generator makes that 0x76.
			std::uint8_t eventFlags = std::uint8_t((event.Illuminate != 0 ? 0x04 : 0) | difficultyFlags(event.Difficulty));
			// A delay of -1 marks an event without a generator. It is still written, as byte 255,
			// so flag 0x02 is what tells it from a real delay of 255.
			if (event.GeneratorDelay != -1) {
				eventFlags |= 0x02;
			}
			writer.WriteEvent(event.ConvertedType, eventFlags, event.GeneratorFlags, std::uint8_t(event.GeneratorDelay), event.ConvertedParams);
		}
	}

	// Returns whether the name was plain when it came in, and empties it in place if not. The
	// warning is logged first, since it quotes the name.
	bool ZT2Level::CheckPlainName(String& name, const char* what)
	{
		// Level names become paths of the cache ("Episodes/<episode>/<name>.qzl"), tile set and music
		// names are looked up in the legacy folder: one plain component keeps them where they belong.
		const bool plain = IsPlainName(name);
		if (!plain) {
			LOGW("Level \"{}\" names the {} \"{}\", which is not a plain file name; the name is left empty", _levelFileName, what, name);
			name = String();
		}
		return plain;
	}

	bool ZT2Level::Convert(StringView outputPath, EventConverter& converter, LevelTokenConversion&& levelTokenConversion, const ConversionProgress& progress)
	{
		// The pointer to the caller's progress object is held only for this call. WriteConverted()
		// has several early returns; keeping them in a method of its own means that each of them
		// still passes the reset below.
		_conversion = &progress;
		const bool converted = WriteConverted(outputPath, converter, levelTokenConversion);
		_conversion = nullptr;
		return converted;
	}

	bool ZT2Level::WriteConverted(StringView outputPath, EventConverter& converter, LevelTokenConversion& levelTokenConversion)
	{
		// Has to run first: it settles the `Used` flags that GetEventGrid() and WriteLayers() go
		// by.
		const std::size_t usedLayers = MarkWrittenLayers();
		if (usedLayers > MaxLayerCount) {
			LOGE("Level \"{}\" has {} layers, but a level file holds at most {}", _levelFileName, usedLayers, MaxLayerCount);
			return false;
		}

		// The level is built under a temporary name and moved into place at the end, so a stopped
		// or failed conversion leaves no partial level at `outputPath`.
		const String partialPath = String::concatenate(outputPath, ".part");
		std::unique_ptr<Haxel::IO::FileStream> output = FileSystem::OpenWrite(partialPath, FileBufferSize);
		HX_ASSERT(output != nullptr && output->IsValid(), false, "Cannot open file for writing");

		const EventGrid grid = GetEventGrid();
		// The order matters: the water search looks at converted event types, and
		// WriteProperties() writes the water level and light that the search may set.
		const bool hasMultiplayerStart = ConvertEvents(converter, grid);
		DetectStartWaterLevel(grid);
		bool stopped = IsStopRequested();

		bool written = false;
		if (!stopped) {
			// The calls below write the sections in the order of the file, so they cannot be
			// rearranged. The writer works on `*output` and goes out of scope before the stream is
			// closed.
			LevelWriter writer(*output, GetLevelFlags(hasMultiplayerStart));
			WriteProperties(writer, levelTokenConversion);
			WritePalettes(writer);
			WriteExtraTilesets(writer);
			WriteTileOverrides(writer);
			WriteTexts(writer, levelTokenConversion);
			WriteAnimatedTiles(writer);
			WriteLayers(writer, usedLayers);
			WriteEvents(writer, grid);
			// The steps leave their loops early when asked to stop; what they wrote is not a level.
			stopped = IsStopRequested();
			written = !stopped && writer.Finish();
		}

		// Flush() stands on the left so that it runs even when writing has already failed.
		written = output->Flush() && written;
		// The file is closed before it is removed or moved, which some platforms refuse for an
		// open file.
		output->Dispose();
		output.reset();
		// Tested before `written`, which is false after a stop as well; otherwise a requested stop
		// would be logged as a write error.
		if (stopped) {
			LOGI("Conversion of level \"{}\" stopped", _levelFileName);
			FileSystem::RemoveFile(partialPath);
			return false;
		}
		if (!written) {
			LOGE("Cannot write level \"{}\" to \"{}\"", _levelFileName, outputPath);
			FileSystem::RemoveFile(partialPath);
			return false;
		}
		if (!FileSystem::Move(partialPath, outputPath)) {
			LOGE("Cannot move the converted level \"{}\" to \"{}\"", _levelFileName, outputPath);
			FileSystem::RemoveFile(partialPath);
			return false;
		}
		return true;
	}

	std::size_t ZT2Level::MarkWrittenLayers()
	{
		// Layers without a size are not written: the reader could not tell them from missing ones.
		std::size_t usedLayers = 0;
		// The count returned goes into the file ahead of the layers, so it must equal the number
		// WriteLayers() writes. Clearing `Used` here keeps both on the same rule.
		for (LayerSection& layer : _layers) {
			if (layer.Width <= 0 || layer.Height <= 0) {
				layer.Used = false;
			}
			if (layer.Used) {
				usedLayers++;
			}
		}
		return usedLayers;
	}

	ZT2Level::EventGrid ZT2Level::GetEventGrid() const
	{
		// The event layer is as large as the sprite layer the reader finds; a level whose sprite layer
		// is not written has no events on the grid, and one without event records gets empty ones.
		const LayerSection& sprite = _layers[SpriteLayer];
		EventGrid grid;
		grid.Width = (sprite.Used ? sprite.Width : 0);
		grid.Height = (sprite.Used ? sprite.Height : 0);
		// Widened before multiplying, since the product of two 32-bit sides may not fit 32 bits.
		grid.Count = std::int64_t(grid.Width) * grid.Height;
		grid.HasEvents = (grid.Count > 0 && _events != nullptr);
		return grid;
	}

	template<class Event>
	void ZT2Level::ConvertEvent(Event& event, EventConverter& converter)
	{
		static constexpr Haxel::Containers::Pair<std::int32_t, std::int32_t> GeneratorFields[] = {
			{std::int32_t(ZT2Param::UInt), 8}, {std::int32_t(ZT2Param::UInt), 8}, {std::int32_t(ZT2Param::Bool), 1}};
		std::uint8_t id = event.EventId;
		// A generator wraps another event. Its first three parameter fields, of 8, 8 and 1 bits,
		// hold the id of the event to generate, the delay and a flag. The wrapped id is then
		// converted in place of the generator's own, together with the event's whole parameters.
		if (id == EventGenerator) {
			std::uint8_t decoded[EventParameterSize];
			EventConverter::ConvertParamInt(event.Params, EventConverter::FieldList(GeneratorFields, 3), decoded);
			id = decoded[0];
			event.GeneratorDelay = decoded[1];
			event.GeneratorFlags = decoded[2];
		} else {
			event.GeneratorDelay = -1;
			event.GeneratorFlags = 0;
		}
		const ConvertedEvent converted = converter.TryConvert(*this, id, event.Params);
		event.ConvertedType = converted.Type;
		std::memcpy(event.ConvertedParams, converted.Params, EventParameterSize);
	}

	bool ZT2Level::ConvertEvents(EventConverter& converter, const EventGrid& grid)
	{
		bool hasMultiplayerStart = false;
		for (std::int64_t i = 0; grid.HasEvents && i < grid.Count; i++) {
			// Asked once per stride, the first event included, to keep the check cheap. Events
			// after an early return stay unconverted, which does no harm because WriteConverted()
			// asks again and then discards the output.
			if (i % StopCheckStride == 0 && IsStopRequested()) {
				return hasMultiplayerStart;
			}
			// Looks at the stored id, so a start wrapped in a generator does not count, nor do the
			// events off the grid handled below.
			if (_events[i].EventId == EventMultiplayerStart) {
				hasMultiplayerStart = true;
			}
			ConvertEvent(_events[i], converter);
		}
		// Runs even when the grid has no events, as these events do not depend on the sprite
		// layer.
		for (OffGridEventSection& event : _offGridEvents) {
			ConvertEvent(event, converter);
		}
		return hasMultiplayerStart;
	}

	void ZT2Level::DetectStartWaterLevel(const EventGrid& grid)
	{
		// Water under every start position: the three tiles below it (or beside it on the last row)
		// must all be instant water-level events of one height in every difficulty.
		if (!grid.HasEvents) {
			return;
		}
		const std::int32_t spriteWidth = grid.Width;
		const std::int32_t spriteHeight = grid.Height;
		bool consistent = true;
		bool examined = false;
		bool anyLight = false;
		std::uint16_t height = 0;
		for (std::int32_t y = 0; y < spriteHeight && consistent; y++) {
			for (std::int32_t x = 0; x < spriteWidth && consistent; x++) {
				const EventType type = _events[std::int64_t(y) * spriteWidth + x].ConvertedType;
				if (type != EventType::PlayerStart && type != EventType::MultiplayerStart) {
					continue;
				}
				// The row below, or the start's own row when it is the last. In a grid 64 rows
				// high, a start in row 10 looks at row 11, and one in row 63 looks at row 63.
				const std::int32_t r = std::min(y + 1, spriteHeight - 1);
				auto examine = [&](std::int32_t column) {
					const TileEventSection& below = _events[std::int64_t(r) * spriteWidth + column];
					// The height is stored low byte first: 0x80, 0x02 gives 0x0280 = 640.
					const std::uint16_t level = std::uint16_t(below.ConvertedParams[0] | (below.ConvertedParams[1] << 8));
					// The first tile examined sets the height, and each later one must repeat it.
					// Any mismatch ends both loops, and the level keeps the water level and light
					// it had.
					if (below.ConvertedType != EventType::WaterLevel || below.Difficulty != 0 || below.ConvertedParams[2] == 0 ||
						(examined && level != height)) {
						consistent = false;
						return;
					}
					height = level;
					examined = true;
					anyLight = anyLight || below.ConvertedParams[3] != 0;
				};
				// Columns beyond the left or right edge are skipped rather than counted as a
				// mismatch.
				if (x >= 1) {
					examine(x - 1);
				}
				// On the last row this tile would be the start position itself, which is no water
				// event and would fail the test.
				if (r != y) {
					examine(x);
				}
				if (x + 1 < spriteWidth) {
					examine(x + 1);
				}
			}
		}
		// `examined` is needed too: a level without any start position stays consistent, yet has
		// no height to offer.
		if (consistent && examined) {
			_waterLevel = std::int16_t(height);
			if (!anyLight) {
				// 64 is full light: WriteProperties() turns it into an alpha of 255.
				_lightingStart = 64;
			}
		}
	}

	std::uint16_t ZT2Level::GetLevelFlags(bool hasMultiplayerStart) const
	{
		std::uint16_t flags = 0;
		flags |= (_hasPit ? Formats::LevelFlags::HasPit : 0);
		flags |= (_isPitType1 ? Formats::LevelFlags::PitType1 : 0);
		flags |= (_hasPalette ? Formats::LevelFlags::HasPalette : 0);
		flags |= (_isHidden ? Formats::LevelFlags::Hidden : 0);
		flags |= (_isMultiplayerLevel ? Formats::LevelFlags::Multiplayer : 0);
		// The lap and base flags are passed on only for multiplayer levels, whereas the start flag
		// further down depends on the events alone.
		flags |= (_isMultiplayerLevel && _hasEvent230Flag ? Formats::LevelFlags::HasLapWarp : 0);
		flags |= (_isMultiplayerLevel && _hasEvent244 ? Formats::LevelFlags::HasCtfBase : 0);
		flags |= (_verticalSplitscreen ? Formats::LevelFlags::VerticalSplitscreen : 0);
		flags |= (hasMultiplayerStart ? Formats::LevelFlags::HasMultiplayerStart : 0);
		return flags;
	}

	void ZT2Level::WriteProperties(LevelWriter& writer, LevelTokenConversion& levelTokenConversion)
	{
		Formats::LevelProperties properties;
		properties.DisplayName = ConvertLegacyText(_displayName);
		const std::pair<String*, String*> levelNames[] = {
			{&_nextLevel, &properties.NextLevel}, {&_secretLevel, &properties.SecretLevel}, {&_thirdLevel, &properties.BonusLevel}};
		for (const auto& [name, target] : levelNames) {
			// Changes the member itself, and has to come before the extensions are compared, which
			// is done case-sensitively.
			Haxel::Containers::StringUtils::lowercaseInPlace(*name);
			if (name->empty()) {
				continue;
			}
			const StringView bare = withoutSuffix(withoutSuffix(*name, ".qzl"), ".lev");
			// A copy, so that CheckPlainName() can empty it without touching the stored name. A
			// rejected name leaves its target empty.
			String plain = bare;
			if (!CheckPlainName(plain, "level")) {
				continue;
			}
			*target = (levelTokenConversion ? tokenText(levelTokenConversion(plain)) : std::move(plain));
		}

		Haxel::Containers::StringUtils::lowercaseInPlace(_tilesetName);
		if (CheckPlainName(_tilesetName, "tile set")) {
			properties.TileSetName = withoutSuffix(_tilesetName, ".qzt");
			// That level names the variant of the tile set that the game ships under another name.
			if (_levelFileName == "arace2" && properties.TileSetName == "hauntedh") {
				properties.TileSetName = "hauntedh1";
			}
		}
		Haxel::Containers::StringUtils::lowercaseInPlace(_musicName);
		if (CheckPlainName(_musicName, "music")) {
			// A name with a dot is taken to carry its extension and stays as it is; "boss" becomes
			// "boss.qzb".
			properties.MusicPath = (_musicName.contains('.') ? _musicName : String::concatenate(_musicName, ".qzb"));
		}
		// Scales 0..64 to 0..255, rounding down: 32 gives 8160 / 64 = 127. Values above 64 count
		// as full light.
		const std::uint32_t alpha = (_lightingStart > 64 ? 255 : std::uint32_t(_lightingStart) * 255 / 64);
		// The top byte of the darkness colour is replaced by the starting light.
		properties.AmbientColor = (_darknessColor & 0x00FFFFFF) | (alpha << 24);
		properties.WeatherType = _weatherType;
		properties.WeatherIntensity = _weatherIntensity;
		properties.WaterLevel = std::uint16_t(_waterLevel);
		properties.SpecialTileIndex = 0;
		if (_tiles != nullptr) {
			const std::int32_t maxTiles = GetMaxSupportedTiles();
			// The first special tile wins; without one the index stays 0.
			for (std::int32_t i = 0; i < maxTiles; i++) {
				if (_tiles[i].TileType == TileTypeSpecial) {
					properties.SpecialTileIndex = std::uint16_t(i);
					break;
				}
			}
		}
		writer.WriteLevelProperties(properties);
	}

	void ZT2Level::WritePalettes(LevelWriter& writer) const
	{
		std::uint32_t levelPalette[256];
		// Without a palette of its own the level leaves this array unset, and a null pointer is
		// handed to the writer instead.
		if (_hasPalette) {
			convertPalette(_levelPalette, levelPalette);
		}
		SmallVector<Formats::PaletteRecord, 0> palettes;
		palettes.reserve(_extraPalettes.size());
		for (const ExtraPalette& source : _extraPalettes) {
			Formats::PaletteRecord& palette = palettes.emplace_back();
			palette.Name = source.Name;
			convertPalette(source.Data, palette.Colors);
		}
		writer.WritePalettes(_hasPalette ? levelPalette : nullptr, palettes);
	}

	void ZT2Level::WriteExtraTilesets(LevelWriter& writer)
	{
		const std::size_t tilesetCount = std::min(_extraTilesets.size(), MaxExtraTilesets);
		writer.WriteUInt8(std::uint8_t(tilesetCount));
		for (std::size_t i = 0; i < tilesetCount; i++) {
			ExtraTilesetSection& tileset = _extraTilesets[i];
			const std::uint8_t kind = tileset.RemapKind;
			// Two bits describe the remap: kind 1 gives 1, kind 2 gives 2, kind 3 gives both, and
			// any other kind gives 0. The data behind the tile range depends on it: the whole
			// table for kind 1, one byte for kind 3, nothing otherwise.
			writer.WriteUInt8(std::uint8_t((kind == 1 || kind == 3 ? 1 : 0) | (kind == 2 || kind == 3 ? 2 : 0)));
			Haxel::Containers::StringUtils::lowercaseInPlace(tileset.Name);
			writer.WriteString(withoutSuffix(tileset.Name, ".qzt"));
			writer.WriteUInt16(std::uint16_t(tileset.FirstTile));
			writer.WriteUInt16(std::uint16_t(tileset.TileCount));
			if (kind == 1) {
				writer.Write(tileset.Remap, sizeof(tileset.Remap));
			} else if (kind == 3) {
				writer.WriteUInt8(tileset.Remap[0]);
			}
		}
	}

	void ZT2Level::WriteTileOverrides(LevelWriter& writer) const
	{
		// Images first, then masks, each list with its own count, written even when it is zero.
		for (const SmallVector<TileOverride, 0>* overrides : {&_tileImageOverrides, &_tileMaskOverrides}) {
			writer.WriteVariableUint32(std::uint32_t(overrides->size()));
			for (const TileOverride& tile : *overrides) {
				writer.WriteUInt16(tile.TileIndex);
				writer.Write(tile.Data, sizeof(tile.Data));
			}
		}
	}

	void ZT2Level::WriteTexts(LevelWriter& writer, LevelTokenConversion& levelTokenConversion)
	{
		String texts[16];
		ConvertLevelTexts(levelTokenConversion, texts);
		// The count is fixed: an empty text still takes its place with length 0, so the text
		// indexes stay valid.
		writer.WriteUInt8(16);
		for (const String& text : texts) {
			const std::size_t length = std::min(text.size(), MaxLevelText);
			writer.WriteUInt16(std::uint16_t(length));
			writer.Write(text.data(), std::int64_t(length));
		}
	}

	void ZT2Level::WriteAnimatedTiles(LevelWriter& writer) const
	{
		const std::int32_t maxTiles = GetMaxSupportedTiles();
		const std::int32_t animatedCount = _animatedTileCount;
		// Animated tiles take the last ids of the range: with 1024 tiles and 24 animated ones,
		// they start at 1000.
		const std::int32_t firstAnimated = maxTiles - animatedCount;
		writer.WriteUInt16(std::uint16_t(firstAnimated));
		writer.WriteUInt16(std::uint16_t(animatedCount));
		for (std::int32_t i = 0; i < animatedCount; i++) {
			const AnimatedTileSection& tile = _animatedTiles[i];
			// The count is one byte in the file; the same clipped value bounds the loop below, so
			// the two agree.
			const std::int32_t frameCount = std::min<std::int32_t>(tile.FrameCount, 255);
			writer.WriteUInt8(std::uint8_t(frameCount));
			// The speed becomes a duration by division, so 10 gives 80. Speed 0 is kept as 0,
			// which also avoids dividing by zero.
			writer.WriteUInt16(std::uint16_t(tile.Speed == 0 ? 0 : 800 / tile.Speed));
			writer.WriteUInt16(tile.Delay);
			writer.WriteUInt16(tile.DelayJitter);
			writer.WriteUInt8(tile.PingPong ? 1 : 0);
			writer.WriteUInt16(tile.PingPongDelay);
			for (std::int32_t f = 0; f < frameCount; f++) {
				std::uint32_t v = tile.Frames[f];
				std::uint8_t frameFlags = 0;
				// The flip flags sit above the tile id. With 1024 tiles, 0x2405 loses 0x400 and
				// gains flag 1, then loses 0x2000 and gains flag 2, which leaves tile 5 with flags
				// 3.
				if ((v & std::uint32_t(maxTiles)) != 0) {
					frameFlags |= 1;
					v -= std::uint32_t(maxTiles);
				}
				if ((v & VerticalFlipBit) != 0) {
					frameFlags |= 2;
					v -= VerticalFlipBit;
				}
				// A frame may name another animated tile, which is replaced by that tile's first
				// frame. The replacement is not followed any further, so tiles that name each
				// other cannot cause a loop. An id past the animated range is logged and becomes
				// tile 0.
				if (v >= std::uint32_t(firstAnimated)) {
					const std::uint32_t animated = v - std::uint32_t(firstAnimated);
					if (animated < std::uint32_t(animatedCount)) {
						v = _animatedTiles[animated].Frames[0];
					} else {
						LOGE("Animated tile references undefined tile {} in level \"{}\" (max. tile count is {}, anim. count is {})", v,
							_levelFileName, maxTiles, animatedCount);
						v = 0;
					}
				}
				// The first frame put in above is a raw value that may exceed the tile table, so
				// the range is tested before the lookup.
				if (v < std::uint32_t(maxTiles) && _tiles != nullptr) {
					const std::uint8_t type = _tiles[v].TileType;
					frameFlags |= (type == TileTypeTranslucent ? 0x10 : (type == TileTypeInvisible ? 0x20 : 0));
				}
				writer.WriteUInt8(frameFlags);
				writer.WriteUInt16(std::uint16_t(v));
			}
		}
	}

	void ZT2Level::WriteLayers(LevelWriter& writer, std::size_t usedLayers) const
	{
		writer.WriteUInt8(std::uint8_t(usedLayers));
		for (std::size_t i = 0; i < _layers.size(); i++) {
			const LayerSection& layer = _layers[i];
			if (!layer.Used) {
				continue;
			}
			// Passes the position in `_layers`, not the number of layers written so far, because
			// the sprite and sky layers are recognised by that position.
			WriteLayerDescription(writer, layer, i);
			WriteLayerCells(writer, layer);
		}
	}

	void ZT2Level::WriteLayerDescription(LevelWriter& writer, const LayerSection& layer, std::size_t index) const
	{
		const std::uint8_t type = (index == std::size_t(SpriteLayer) ? Formats::SpriteLayerType : (index == std::size_t(SkyLayer) ? 1 : 0));
		writer.WriteUInt8(type);
		// Keeps the three low legacy flags and puts visibility in bit 3. That bit means "textured"
		// in the legacy flags, so it is masked out first: 0x0B on a hidden layer gives 3.
		writer.WriteUInt16(std::uint16_t((layer.Flags & 7) | (layer.Visible ? 8 : 0)));
		writer.WriteInt32(layer.Width);
		writer.WriteInt32(layer.Height);
		// The description of the sprite layer ends with its size; its cells follow directly.
		if (type == Formats::SpriteLayerType) {
			return;
		}

		const bool textured = (layer.Flags & 0x08) != 0;
		const bool sky = (index == std::size_t(SkyLayer));
		const auto still = [](std::int32_t model) { return model == 0 || model == 1; };
		// X takes the low four bits and Y the high four: legacy models 4 and 1 map to 2 and 1,
		// giving 0x12.
		writer.WriteUInt8(std::uint8_t(speedModel(layer.SpeedModelX) | (speedModel(layer.SpeedModelY) << 4)));
		float offsetX = layer.OffsetX;
		float offsetY = layer.OffsetY;
		// A plain sky that does not move by a special model gets a fixed offset in place of its
		// stored one.
		if (sky && !textured && still(layer.SpeedModelX) && still(layer.SpeedModelY)) {
			offsetX = 180.0f;
			offsetY = -300.0f;
		}
		float speeds[2][2] = {{layer.SpeedX, layer.AutoSpeedX}, {layer.SpeedY, layer.AutoSpeedY}};
		const std::int32_t models[2] = {layer.SpeedModelX, layer.SpeedModelY};
		for (std::int32_t axis = 0; axis < 2; axis++) {
			// Model 4 drops both speeds. Under models 0 and 1 an automatic speed replaces the
			// scroll speed, except on textured layers, which keep both.
			if (models[axis] == 4) {
				speeds[axis][0] = 0.0f;
				speeds[axis][1] = 0.0f;
			} else if (!textured && still(models[axis]) && speeds[axis][1] != 0.0f) {
				speeds[axis][0] = 0.0f;
			}
		}
		writer.WriteFloat(offsetX);
		writer.WriteFloat(offsetY);
		// The file wants both scroll speeds before both automatic ones, while the array is grouped
		// by axis.
		writer.WriteFloat(speeds[0][0]);
		writer.WriteFloat(speeds[1][0]);
		writer.WriteFloat(speeds[0][1]);
		writer.WriteFloat(speeds[1][1]);
		writer.WriteUInt16(std::uint16_t(layer.Depth));
		// Each branch writes exactly five bytes, here 1 + 3 + 1, so the reader finds the cells at
		// the same distance whatever the mode. Texture settings are written for the sky alone.
		if (sky && textured) {
			writer.WriteUInt8(std::uint8_t(layer.TextureMode + 10));
			writer.Write(layer.TextureParams, 3);
			writer.WriteUInt8((layer.Flags & 0x10) != 0 ? 255 : 0);
		} else if (layer.SpriteMode == 2) {
			const std::uint8_t mode[5] = {2, layer.SpriteParam, 0, 0, 255};
			writer.Write(mode, sizeof(mode));
		} else {
			const std::uint8_t mode[5] = {0, 255, 255, 255, 255};
			writer.Write(mode, sizeof(mode));
		}
	}

	void ZT2Level::WriteLayerCells(LevelWriter& writer, const LayerSection& layer) const
	{
		const std::int32_t maxTiles = GetMaxSupportedTiles();
		const std::int32_t firstAnimated = maxTiles - _animatedTileCount;
		std::uint8_t cells[Formats::TileCellChunk * Formats::TileCellSize];
		std::int32_t inChunk = 0;
		for (std::int32_t y = 0; y < layer.Height; y++) {
			if (IsStopRequested()) {
				// Cells still in the buffer are dropped, which is fine because WriteConverted()
				// discards a stopped file.
				return;
			}
			for (std::int32_t x = 0; x < layer.Width; x++) {
				// Rows lie `Stride` cells apart, which need not equal the width. A layer without
				// tile data is written as cells of tile 0.
				std::uint32_t v = (layer.Tiles != nullptr ? layer.Tiles[std::int64_t(y) * layer.Stride + x] : 0);
				Cell cell{0, 0};
				if ((v & VerticalFlipBit) != 0) {
					cell.Flags |= 2;
					v -= VerticalFlipBit;
				}
				// Both branches bring the value below `maxTiles`, which must be a power of two for
				// the masks to work. With 1024 tiles, 0x405 takes the second branch and 0x1005 the
				// first; both become tile 5 with flag 1.
				if ((v & ~((std::uint32_t(maxTiles) << 1) - 1)) != 0) {
					v &= std::uint32_t(maxTiles) - 1;
					cell.Flags |= 1;
				} else if ((v & std::uint32_t(maxTiles)) != 0) {
					v -= std::uint32_t(maxTiles);
					cell.Flags |= 1;
				}
				// Animated tiles get no type flags here, since WriteAnimatedTiles() stores them
				// for each frame.
				if (v < std::uint32_t(firstAnimated) && _tiles != nullptr) {
					const std::uint8_t tileType = _tiles[v].TileType;
					cell.Flags |= (tileType == TileTypeTranslucent ? 0x10 : (tileType == TileTypeInvisible ? 0x20 : 0));
				}
				cell.Id = std::uint16_t(v);
				std::uint8_t* at = cells + inChunk * Formats::TileCellSize;
				// Three bytes a cell, the id with its low byte first: 0x0123 is written as the
				// flags, 0x23, 0x01.
				at[0] = cell.Flags;
				at[1] = std::uint8_t(cell.Id);
				at[2] = std::uint8_t(cell.Id >> 8);
				// Cells are gathered across row ends and written a chunk at a time; the write
				// after the loops sends the remainder.
				if (++inChunk == Formats::TileCellChunk) {
					writer.Write(cells, sizeof(cells));
					inChunk = 0;
				}
			}
		}
		writer.Write(cells, std::int64_t(inChunk) * Formats::TileCellSize);
	}

	void ZT2Level::WriteEvents(LevelWriter& writer, const EventGrid& grid) const
	{
		// Writes one event for every sprite-layer cell, because the number of events is not stored
		// here. Without event records each cell gets an empty event of difficulty 0.
		for (std::int64_t i = 0; i < grid.Count; i++) {
			if (i % StopCheckStride == 0 && IsStopRequested()) {
				return;
			}
			if (grid.HasEvents) {
				writeEvent(writer, _events[i]);
			} else {
				writer.WriteEvent(EventType::Empty, difficultyFlags(0), 0, 0, TileEventSection{}.ConvertedParams);
			}
		}
		writer.WriteVariableUint32(std::uint32_t(_offGridEvents.size()));
		for (const OffGridEventSection& event : _offGridEvents) {
			// The position packs two 16-bit halves and the low one goes first: 0x00050003 is
			// written as 3, then 5.
			writer.WriteVariableUint32(event.Position & 0xFFFF);
			writer.WriteVariableUint32(event.Position >> 16);
			writeEvent(writer, event);
		}
	}

	void ZT2Level::ConvertLevelTexts(LevelTokenConversion& levelTokenConversion, String (&texts)[16])
	{
		for (std::int32_t t = 0; t < 16; t++) {
			String& source = _helpStrings[t];
			const bool namesLevels = std::find(_nextLevelTextIndexes.begin(), _nextLevelTextIndexes.end(), std::uint8_t(t)) != _nextLevelTextIndexes.end();
			if (!namesLevels) {
				texts[t] = convertRichText(source);
				continue;
			}
			// Level names separated by '|', each turned into a token; a trailing '|' leaves an empty last name.
			Haxel::Containers::StringUtils::lowercaseInPlace(source);
			String joined;
			std::size_t start = 0;
			const std::size_t size = source.size();
			// Runs one step past the last character so that the end of the text closes the last
			// name. An empty text skips the loop and stays empty.
			for (std::size_t i = 0; size > 0 && i <= size; i++) {
				if (i < size && source[i] != '|') {
					continue;
				}
				String piece = source.prefix(i).exceptPrefix(start);
				String token;
				if (CheckPlainName(piece, "level")) {
					token = (levelTokenConversion ? tokenText(levelTokenConversion(piece)) : std::move(piece));
				}
				// `start` is 0 only for the first name, so that one goes in without a bar. A
				// rejected name adds an empty token but keeps its bar, and the names after it keep
				// their places: in "a|b", 'a' is cut at i = 1 and 'b' at i = 3.
				joined = (start == 0 ? std::move(token) : String::concatenate(joined, '|', token));
				start = i + 1;
			}
			texts[t] = std::move(joined);
		}
	}
}
