#pragma once

// The game's content: where it lies, the pak archives mounted from there, and the resources read
// from it. Each concern has its own source file:
// - the object, its flags and small helpers: ContentResolver.cpp
// - content roots, pak mounting, resolving and opening files: ContentResolver.Paths.cpp
// - music: ContentResolver.Audio.cpp
// - the loading scope that decides which cached resources survive a change of screen: ContentResolver.Loading.cpp
// - the pixels of the game's picture files and index textures: ContentResolver.Images.cpp
// - graphics requested by path and palette, and their cache: ContentResolver.Graphics.cpp
// - the palette table, its texture and the player palettes: Rendering/PaletteTable.cpp, kept here
// - tile sets and their atlases: ContentResolver.TileSets.cpp
// - level files made into a tile map, an event map and a level descriptor: ContentResolver.Levels.cpp
// - the game's shader programs compiled with the batch size the device takes, and their slots:
//   Rendering/ShaderCompilation.cpp and Rendering/PrecompiledShaders.cpp, kept here
// - sound samples and the two fonts: ContentResolver.Sounds.cpp
// - actor metadata with its animations and sounds: ContentResolver.Metadata.cpp
// - episodes and their title images: ContentResolver.Episodes.cpp

#include "Shared/Containers/Function.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/HashFunctions.h"
#include "Vorn/Base/HashMap.h"
#include "Vorn/Graphics/Shader.h"
#include "Zelk2/Actors/PlayerType.h"
#include "Zelk2/Episode.h"
#include "Zelk2/Rendering/PaletteTable.h"
#include "Zelk2/Rendering/PrecompiledShaders.h"
#include "Zelk2/Rendering/ShaderCompilation.h"
#include "Zelk2/Resources/Metadata.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>

namespace Haxel::IO
{
	class PakFile;
	class Stream;
}

namespace Vorn
{
	class AudioStreamPlayer;
	class RenderCommand;
	class Shader;
	class Texture;
}

namespace Zelk2::Resources
{
	struct GenericGraphicResource;
	class JsonValue;
}

namespace Zelk2::Tiles
{
	struct TileSet;
}

namespace Vorn
{
	class BitArray;
}

namespace Zelk2
{
	struct LevelDescriptor;
	struct LevelLoadOptions;
}

namespace Zelk2::UI
{
	class Font;
}

namespace Zelk2
{
	/**
		The single object through which the game finds and opens its content: the converted cache,
		the content shipped with the program, an optional user content folder, and the pak archives
		in those folders. Reached through Get() from everywhere.

		The roots are chosen once by the constructor and fixed afterwards; only the pak list changes,
		through RemountPaks(), which the start-up thread also calls after rebuilding the cache. That
		list is guarded, so files may be opened from any thread while it changes. Everything else is
		used on the main thread, except ResolveContentPath(), which only reads the fixed roots.
	*/
	class ContentResolver
	{
	public:
		/** Replaces a bare content file name by the path of the file to open instead; an empty result means no override. */
		using ContentPathOverride = Haxel::Containers::Function<Haxel::Containers::String(Haxel::Containers::StringView)>;

		/** Where a system-wide installation keeps the content ("Content/") and the legacy data ("Source/"). */
		static constexpr Haxel::Containers::StringView SystemDataPath = "/usr/share/zelk2/";
		/** The program's folder in the user's local storage. */
		static constexpr Haxel::Containers::StringView LocalStorageFolderName = "Zelk\xc2\xb2 Solvane";

		/** The one resolver, constructed on the first call (thread-safe); destroyed at process exit. */
		static ContentResolver& Get();

		~ContentResolver();
		ContentResolver(const ContentResolver&) = delete;
		ContentResolver& operator=(const ContentResolver&) = delete;

		/** Views of the folders; each ends with "/" when not empty. */
		Haxel::Containers::StringView GetUserContentPath() const noexcept { return _userContentPath; }
		Haxel::Containers::StringView GetContentPath() const noexcept { return _contentPath; }
		Haxel::Containers::StringView GetCachePath() const noexcept { return _cachePath; }
		/** The folder of the legacy data that the converter reads; null-terminated. */
		Haxel::Containers::StringView GetSourcePath() const noexcept { return _sourcePath; }

		/**
			The full path of the first readable regular file `path` names under the user content folder
			(when there is one), the content folder and the cache folder; empty when none. Loose files
			only: what lies only in a pak is not found here.
		*/
		Haxel::Containers::String ResolveContentPath(Haxel::Containers::StringView path) const;
		/**
			Opens a content file, first success winning: the user content paks, the loose user content
			file, the content and cache paks, the loose content file, and last the loose cache file,
			whose stream is returned whether it opened or not. A path that IsSafeContentName() refuses
			opens nothing (logged). Never null; the caller checks IsValid().
			`bufferSize` is the read buffer of the file stream. Any thread.
			With `missingLogged` false a file found nowhere opens an invalid stream without the file
			stream's error: for a caller that expects some data to lack it and reports that itself.
		*/
		std::unique_ptr<Haxel::IO::Stream> OpenContentFile(
			Haxel::Containers::StringView path, std::int32_t bufferSize, bool missingLogged = true);
		/**
			Drops every mounted pak and mounts again each ".pak" (in any letter case) found directly in
			the user content folder, then in the content folder, then in the cache folder, in the order
			the folders list them. An archive that cannot be read is logged and left out. Any thread.
		*/
		void RemountPaks();
		/** How many paks are mounted. */
		std::size_t GetMountedPakCount();

		/** `path` followed by `suffix` (a four-character extension such as ".res"). */
		static Haxel::Containers::String ConcatPathSuffix(Haxel::Containers::StringView path, Haxel::Containers::StringView suffix);

		/**
			A streaming player for the music file `name`, or null: always null when headless. The path is
			the override's answer when it gives one; otherwise "Music/<name>" under the user-content
			folder, then under the content folder, then `name` under the source folder matched without
			regard to letter case. Null when the chosen path is not a readable file.
		*/
		std::unique_ptr<Vorn::AudioStreamPlayer> GetMusic(Haxel::Containers::StringView name);

		/** No graphics and no audio (dedicated server): requests skip everything that only serves drawing or sound. */
		bool IsHeadless() const noexcept { return _isHeadless; }
		/** Set before any content is requested. */
		void SetHeadless(bool isHeadless) noexcept
		{
			_isHeadless = isHeadless;
			_paletteTable.SetHeadless(isHeadless);
		}

		/** Installs (or, with an empty function, removes) the redirection of level, tile set and music files. */
		void SetContentPathOverride(ContentPathOverride contentPathOverride);

		/**
			Chooses the roots as the constructor does, for a program at `executablePath` and a
			system-wide installation under `systemDataPath` (ending with "/"), then mounts their paks.
			The constructor passes the running program and SystemDataPath; tests pass folders of their own.
		*/
		void DetectContentRoots(Haxel::Containers::StringView executablePath, Haxel::Containers::StringView systemDataPath);
		/** Sets the four folders as they are (a missing trailing "/" is added) without mounting; the user-content folder may be empty. */
		void SetContentRoots(Haxel::Containers::StringView userContentPath, Haxel::Containers::StringView contentPath,
			Haxel::Containers::StringView cachePath, Haxel::Containers::StringView sourcePath);

		// ---- Loading scope -----------------------------------------------------------------------

		/**
			Opens a loading scope: every cached graphic is marked unused until it is requested again,
			and the audio device is held (paused) until the scope ends. Main thread, paired with
			EndLoading(), not nested.
		*/
		void BeginLoading();
		/** Releases every cached graphic not requested since BeginLoading(), then lets the audio device go on. */
		void EndLoading();
		/**
			Releases everything the resolver caches that the graphics or audio device backs: every
			metadata record, graphic and sound, the two fonts and the kept shader programs. Palettes
			stay. For the end of the run, before the devices go. Main thread, outside a loading scope.
		*/
		void ReleaseCachedResources();

		// ---- Picture files ----------------------------------------------------------------------

		/** The most remaining content ReadImageFromFile() reads into memory at once (2 MiB). */
		static constexpr std::int64_t MaxImageMemoryRead = 2 * 1024 * 1024;

		/**
			Reads `width` × `height` pixels of `channels` bytes (QOI chunks) from the stream's position
			into `pixels`, which must hold them. With `allowMemoryRead`, remaining content of 1 byte to
			MaxImageMemoryRead is read at once and decoded from memory; otherwise (and when that
			memory cannot be had) the chunks are decoded from the stream. False, logged, for LZ4
			content (`isLz4`), which this program does not read, and for sizes that cannot be an
			image; damaged chunks are not detected.
		*/
		[[nodiscard]] static bool ReadImageFromFile(std::unique_ptr<Haxel::IO::Stream>& s, std::uint8_t* pixels, std::int32_t width,
			std::int32_t height, std::int32_t channels, bool allowMemoryRead, bool isLz4);
		/**
			Replaces `target` with a new texture named `name` holding the palette indices of `pixels`
			(and their alpha): two channels as they are (RG8); one channel as R8 when
			`colorZeroTransparent` (entry 0 of the palette it is drawn with is transparent), else as
			(index, 255 unless the index is 0); three and four channels as (first byte, alpha), three
			having alpha 255. Two-channel textures read alpha from green. False, with `target` empty,
			when the texture cannot be made.
		*/
		static bool CreateIndexedTexture(std::unique_ptr<Vorn::Texture>& target, const char* name, const std::uint8_t* pixels, std::int32_t width,
			std::int32_t height, std::int32_t channels, bool colorZeroTransparent);

		// ---- Graphics ---------------------------------------------------------------------------

		/**
			The sprite sheet "Animations/<path>" with its geometry and mask, made once per path and
			palette and then shared; null when it cannot be loaded. ".aura" files are the game's own
			sheets; any other image is described by the JSON file "<path>.res" beside it. With
			`keepIndexed`, a paletted sheet keeps its palette indices (drawn with any palette, so every
			offset gives the same resource); otherwise it is recoloured through the palette at
			`paletteOffset` (row × 256). The result belongs to the cache and stays valid until a
			loading scope ends without it being requested. Main thread.
		*/
		Resources::GenericGraphicResource* RequestGraphics(Haxel::Containers::StringView path, std::uint16_t paletteOffset, bool keepIndexed);
		/** The ".aura" part of RequestGraphics(): the same parameters and result. */
		Resources::GenericGraphicResource* RequestGraphicsAura(Haxel::Containers::StringView path, std::uint16_t paletteOffset, bool keepIndexed);
		/** How many graphics are cached. */
		std::size_t GetCachedGraphicsCount() const noexcept;

		// ---- Palettes ---------------------------------------------------------------------------

		static constexpr std::int32_t PaletteSize = Rendering::PaletteTable::PaletteSize;
		static constexpr std::int32_t PaletteCount = Rendering::PaletteTable::PaletteCount;
		static constexpr std::int32_t FirstPlayerPalette = Rendering::PaletteTable::FirstPlayerPalette;
		static constexpr std::int32_t MaxPaletteOffset = Rendering::PaletteTable::MaxPaletteOffset;

		// The palette table's operations (see Rendering/PaletteTable.h), answered for the one table.

		Vorn::Texture* GetPalettesTexture() { return _paletteTable.GetPalettesTexture(); }
		const std::uint32_t* GetPalettes() const noexcept { return _paletteTable.GetPalettes(); }
		/**
			Replaces the base palette (row 0) with `colors` (256 of them) and builds everything derived
			from it again. Inside a loading scope the cached fonts are dropped, being drawn in the old
			colours. Nothing happens when headless or when the colours are the same.
		*/
		void ApplyBasePalette(const std::uint32_t* colors);
		/** ApplyBasePalette() with the built-in default palette (Rendering::PaletteTable::GetDefaultPalette()). */
		void ApplyDefaultPalette()
		{
			ApplyBasePalette(Rendering::PaletteTable::GetDefaultPalette());
		}
		std::int32_t AcquirePlayerPalette(std::uint32_t colorKey, Actors::PlayerType type)
		{
			return _paletteTable.AcquirePlayerPalette(colorKey, type);
		}
		void ReleasePlayerPalette(std::int32_t& paletteOffset) noexcept { _paletteTable.ReleasePlayerPalette(paletteOffset); }
		std::int32_t GetPlayerPaletteReferences(std::int32_t row) const noexcept { return _paletteTable.GetPlayerPaletteReferences(row); }
		void BuildPlayerPalette(std::uint32_t colorKey, std::uint8_t variant, std::uint32_t* destination) const noexcept
		{
			_paletteTable.BuildPlayerPalette(colorKey, variant, destination);
		}
		static std::uint32_t ShiftHue(std::uint32_t color, float degrees) noexcept { return Rendering::PaletteTable::ShiftHue(color, degrees); }
		void RecreateDerivedPalettes() noexcept { _paletteTable.RecreateDerivedPalettes(); }
		Vorn::Texture* CreatePlayerColorPaletteTexture(std::unique_ptr<Vorn::Texture>& target, std::uint32_t colorKey, Actors::PlayerType type)
		{
			return _paletteTable.CreatePlayerColorPaletteTexture(target, colorKey, type);
		}
		std::unique_ptr<Vorn::Texture> CreateNoiseTexture() { return _paletteTable.CreateNoiseTexture(); }
		/** With `usePalette`, the material draws through the kept PaletteRemap program. */
		bool BindPaletteSamplers(Vorn::RenderCommand* command, bool usePalette)
		{
			return _paletteTable.BindPaletteSamplers(command, usePalette, GetPrecompiledShader(Rendering::PrecompiledShader::PaletteRemap));
		}
		void ApplyPaletteToMaterial(Vorn::RenderCommand* command, Vorn::Texture* texture, bool usePalette, std::uint16_t paletteOffset)
		{
			_paletteTable.ApplyPaletteToMaterial(command, texture, usePalette, paletteOffset);
		}

		// ---- Episodes ---------------------------------------------------------------------------

		/**
			The episode `name` ("Episodes/<name>.qze", a loose content file, never from a pak), read
			without its images; empty when there is no such file or it is no episode. A name that is
			absolute or contains ".." is refused. Any thread.
		*/
		std::optional<Episode> GetEpisode(Haxel::Containers::StringView name);
		/**
			The episode file at `path`; empty when it cannot be opened, is 15 bytes or less, or is no
			episode. With `withImages` and not headless, the title images become textures (main
			thread then); otherwise any thread.
		*/
		std::optional<Episode> GetEpisodeByPath(Haxel::Containers::StringView path, bool withImages);
		/**
			Reads an episode file from the stream's start; `path` names the episode. With `images` (room
			for two), the title images are decoded into it; without, the stream is left after the
			header's texts. Empty when the file is 15 bytes or less or is no episode. Any thread.
		*/
		static std::optional<Episode> ReadEpisode(std::unique_ptr<Haxel::IO::Stream>& s, Haxel::Containers::StringView path,
			EpisodeTitleImage* images);

		// ---- Kept shader programs and fonts ------------------------------------------------------

		/** A kept program; null when it was never given or did not compile. */
		Vorn::Shader* GetPrecompiledShader(Rendering::PrecompiledShader shader) const noexcept { return _precompiledShaders.Get(shader); }
		/** Keeps `program` in its slot, replacing (and destroying) what was there. */
		void SetPrecompiledShader(Rendering::PrecompiledShader shader, std::unique_ptr<Vorn::Shader> program)
		{
			_precompiledShaders.Set(shader, std::move(program));
		}
		/** Drops the cached fonts, which were drawn with the base palette, so that the next request builds them again. */
		void DisposeTransientCaches();

		// ---- Sounds, fonts and metadata ---------------------------------------------------------

		/**
			Loads the buffers of the entry's sample files ("Animations/<path>"), each decoded once and
			shared through the sound cache. True when the entry has a buffer afterwards; otherwise the
			entry is marked failed and later calls return false at once. False without trying when the
			entry has no paths or the resolver is headless. Main thread.
		*/
		bool RequestSound(Resources::SoundEntry& entry);
		/** How many sample files are cached. */
		std::size_t GetCachedSoundCount() const noexcept;
		/**
			Font 1 (medium) or 0 (small), read from "Animations/UI/font_medium.font" or
			"font_small.font" with the base palette at the first request; owned by the resolver until
			DisposeTransientCaches(). Main thread.
		*/
		UI::Font* RequestFont(std::int32_t fontIndex);
		/**
			The metadata "Metadata/<path>.res" with its animations' graphics and its sounds, read once
			and cached; with `separateInstance`, an instance of its own (for sprites recoloured per
			player). Null only when the file is missing or of an impossible size; a file that is not
			JSON gives empty metadata. Valid until a loading scope ends without requesting it. Main thread.
		*/
		Resources::Metadata* RequestMetadata(Haxel::Containers::StringView path, bool separateInstance);
		/** How many metadata records are cached. */
		std::size_t GetCachedMetadataCount() const noexcept;
		/** Called when a loading scope begins: cached metadata and sounds count as unused until requested again. */
		void MarkCachedContentUnreferenced() noexcept;
		/** Called when a loading scope ends: releases the metadata and sounds not requested in it. */
		void ReleaseUnreferencedContent();

		// ---- Shader programs --------------------------------------------------------------------

		/** The version of the game's programs in the binary shader cache. */
		static constexpr std::uint64_t ShaderVersion = Rendering::ShaderVersion;

		/** Rendering::CompileShader(), for the root controller and the player viewports. */
		std::unique_ptr<Vorn::Shader> CompileShader(const char* shaderName, const ShaderCompiler::Program& program, const char* define,
			Vorn::Shader::Introspection introspection)
		{
			return Rendering::CompileShader(shaderName, program, define, introspection);
		}

		// ---- Tile sets --------------------------------------------------------------------------

		/**
			Reads the ".qzt" tile set at the stream's position under the name `path`: its masks and the
			sets derived from them and, unless headless or without `buildTextures`, its atlas textures.
			With `applyPalette` the file's palette becomes the base palette. `paletteRemapping` (256
			bytes, or null) recolours the atlas's indices. `tileSelection` is not used. Null, logged,
			for a file that is not a tile set or whose sizes cannot be right. Main thread.
		*/
		std::unique_ptr<Tiles::TileSet> RequestTileSet(Haxel::IO::Stream& s, Haxel::Containers::StringView path, std::uint16_t specialTile,
			bool applyPalette, const std::uint8_t* paletteRemapping, const Vorn::BitArray* tileSelection, bool buildTextures);
		/** Receives each atlas texture's pixels (width × height, one byte per pixel when indexed, else four) in place of a texture; false fails the request. */
		using TileAtlasUpload = Haxel::Containers::Function<bool(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, bool indexed)>;
		/** Test seam: tile sets hand their atlases to `upload` instead of making textures; an empty function restores the textures. */
		static void SetTileAtlasUpload(TileAtlasUpload upload);
		/** RequestTileSet() of "Tilesets/<name>.qzt" (or the override's answer); null when not found or invalid. */
		std::unique_ptr<Tiles::TileSet> RequestTileSetByName(Haxel::Containers::StringView name, std::uint16_t specialTile, bool applyPalette,
			const std::uint8_t* paletteRemapping);

		// ---- Levels -----------------------------------------------------------------------------

		/** Finds "Episodes/<levelName>.qzl" (or the override's answer) and loads it with TryLoadLevel(); false when not found. Main thread. */
		bool LoadLevel(Haxel::Containers::StringView levelName, const LevelLoadOptions& options, LevelDescriptor& descriptor);
		/**
			Reads the level file at the stream's position (opened from `path`) into `descriptor`: its
			properties and texts, its tile map with tile sets, overrides, animated tiles and layers,
			and its event map. False, logged, for a file that is not a level, a missing tile set, a
			layout that cannot be allocated and a truncated or corrupt body. False too, with an Info
			line, when the program is to end while the file is read (see SetLevelStopRequest()): a
			level of millions of records does not hold a terminating program. Main thread.
		*/
		bool TryLoadLevel(Haxel::IO::Stream& s, Haxel::Containers::StringView path, const LevelLoadOptions& options, LevelDescriptor& descriptor);
		/**
			What a level load asks between the pieces of the level file whether to stop: by default
			whether a termination signal arrived (Vorn::Application::IsTerminationRequested()). A test
			seam; null restores the default.
		*/
		static void SetLevelStopRequest(bool (*stop)() noexcept);
		/** The level's next level, read from its properties alone; false, silently, when it cannot be read. */
		bool TryReadLevelInfo(Haxel::Containers::StringView levelName, Haxel::Containers::String& nextLevel);
		/** Whether "Episodes/<levelName>.qzl" is a loose content file; the override is not asked. */
		bool LevelExists(Haxel::Containers::StringView levelName);

		/** Inside a loading scope. */
		bool IsLoading() const noexcept { return _isLoading; }
		/** Only the loading scope's flag, without marking or holding anything (BeginLoading() and EndLoading() set it too). */
		void SetLoading(bool isLoading) noexcept { _isLoading = isLoading; }
		/** The content folder holds "Prebaked.pak": the content was prepared ahead of time and the start-up cache check is skipped. */
		bool IsPrebaked() const noexcept { return _isPrebaked; }
		void SetPrebaked(bool isPrebaked) noexcept { _isPrebaked = isPrebaked; }

	private:
		ContentResolver();

		/** Chooses the content, source and cache folders and tells whether the content is prebaked. */
		void DetectPrebakedContent(Haxel::Containers::StringView executablePath, Haxel::Containers::StringView systemDataPath);
		/** Chooses the user content folder, next to the cache folder. */
		void DetectUserContent();
		/** The first mounted pak in [first, last) that opens `path`; null when none does. The pak list's lock is held. */
		std::unique_ptr<Haxel::IO::Stream> OpenFromPaks(std::size_t first, std::size_t last, Haxel::Containers::StringView path, std::int32_t bufferSize) const;

		/** The first readable of the music locations after the override; empty when none is. */
		Haxel::Containers::String FindMusicFile(Haxel::Containers::StringView name) const;
		/** "Animations/<path>", joined as text: a path that starts with a separator stays below the folder. */
		static Haxel::Containers::String GetAnimationPath(Haxel::Containers::StringView path);
		/** The descriptor branch of RequestGraphics(): an ordinary image file described by "<path>.res". */
		Resources::GenericGraphicResource* RequestGraphicsDescribed(Haxel::Containers::StringView path, std::uint16_t paletteOffset, bool keepIndexed);
		/** Puts `resource` into the graphics cache under (path, palette key) and returns it. */
		Resources::GenericGraphicResource* CacheGraphics(Haxel::Containers::StringView path, std::uint16_t paletteKey,
			std::unique_ptr<Resources::GenericGraphicResource> resource);

		/**
			Reads the rest of `s` into `content` when it is 1 byte to MaxImageMemoryRead long and the
			memory can be had, and returns the bytes that arrived (fewer when the stream ends before
			its size says: the decoder reads zeros for the rest). Otherwise `content` stays null:
			decode from the stream.
		*/
		static std::int64_t ReadRemainingContent(Haxel::IO::Stream& s, std::unique_ptr<std::uint8_t[]>& content);
		/** Decodes the image behind a tile set's header band by band into atlas textures of 34 × 34 slots; false when they cannot be made. */
		bool BuildTilesetDiffuse(Haxel::IO::Stream& s, Tiles::TileSet& tileSet, std::uint8_t flags, std::uint8_t imageFormat, std::int32_t width,
			std::int32_t height, const std::uint8_t* trueColorBits, const std::uint8_t* paletteRemapping);
		/** Fills `metadata` from its parsed JSON document. */
		void LoadMetadataDocument(Resources::Metadata& metadata, const Resources::JsonValue& root);
		/** The bounding box a deferred sheet gives (frame size less 2 × 4), from the graphics cache or the sheet's header alone; unset when neither has it. */
		Resources::Vector2i PeekFrameBoundingBox(Haxel::Containers::StringView path);
		/** The path of a level file: the override's answer, else "Episodes/<name>.qzl" among the loose content files; empty when none. */
		Haxel::Containers::String FindLevelFile(Haxel::Containers::StringView name);

		/** A graphics cache key: the requested path and the palette key (the offset, or 0xFFFF for indices). */
		struct GraphicsCacheKey
		{
			Haxel::Containers::String Path;
			std::uint16_t PaletteKey;
		};
		/** The same without owning the path, for lookups. */
		struct GraphicsCacheKeyView
		{
			Haxel::Containers::StringView Path;
			std::uint16_t PaletteKey;
		};
		struct GraphicsCacheKeyHash
		{
			using is_transparent = void;
			std::uint64_t operator()(const GraphicsCacheKey& key) const noexcept
			{
				return (*this)(GraphicsCacheKeyView{key.Path, key.PaletteKey});
			}
			std::uint64_t operator()(const GraphicsCacheKeyView& key) const noexcept
			{
				return Vorn::hashText(key.Path) ^ (std::uint64_t(key.PaletteKey) * 0x9E3779B97F4A7C15ull);
			}
		};
		struct GraphicsCacheKeyEqual
		{
			using is_transparent = void;
			template<class A, class B>
			bool operator()(const A& a, const B& b) const noexcept
			{
				return a.PaletteKey == b.PaletteKey && Haxel::Containers::StringView(a.Path) == Haxel::Containers::StringView(b.Path);
			}
		};
		using GraphicsCache = Vorn::HashMap<GraphicsCacheKey, std::unique_ptr<Resources::GenericGraphicResource>, GraphicsCacheKeyHash, GraphicsCacheKeyEqual>;

		bool _isHeadless;
		bool _isLoading;
		bool _isPrebaked;
		/** Guards _mountedPaks and _userPakCount: shared to open files, exclusive to remount. */
		mutable std::shared_mutex _mountedPaksLock;
		/** In mounting order: the user content paks first, then the content paks, then the cache paks. */
		Haxel::Containers::SmallVector<std::unique_ptr<Haxel::IO::PakFile>, 6> _mountedPaks;
		/** How many leading entries of _mountedPaks came from the user content folder. */
		std::uint32_t _userPakCount;
		ContentPathOverride _contentPathOverride;
		Haxel::Containers::String _contentPath;
		Haxel::Containers::String _cachePath;
		Haxel::Containers::String _sourcePath;
		Haxel::Containers::String _userContentPath;

		/** Declared first of the caches: its texture goes last. */
		Rendering::PaletteTable _paletteTable;
		GraphicsCache _cachedGraphics;
		Rendering::PrecompiledShaders _precompiledShaders;
		/** Keyed by the path as the metadata names it. */
		Vorn::HashMap<Haxel::Containers::String, std::unique_ptr<Resources::CachedSoundBuffer>> _cachedSounds;
		/** Keyed by Metadata::Key. Declared after the sounds, which its entries point to. */
		Vorn::HashMap<Haxel::Containers::String, std::unique_ptr<Resources::Metadata>> _cachedMetadata;
		/**
			Sheets found missing since the loading scope began: a level on data that lacks a kind's sheets
			reports each of them once, however many actors ask.
		*/
		Vorn::HashMap<Haxel::Containers::String, bool> _missingGraphics;
		/** Slot 0 the small font, slot 1 the medium one. */
		std::unique_ptr<UI::Font> _fonts[2];
	};
}
