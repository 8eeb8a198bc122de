#pragma once

// The tile world of a level: its layers of 32 × 32 tiles in file order (one of them the sprite
// layer that actors walk on), the tile sets that give tiles their pictures and collision masks, the
// animated tiles, and the state the level changes while it runs (destruction, hanging and one-way
// marks, triggers). It is a scene node: the level hangs it under its root node. Each concern has its
// own source file:
// - the model, loading and the saved destruction state read back: TileMap.cpp
// - tile collision and destruction, event marks, triggers, checkpoints and the saved state written:
//   TileMap.Collisions.cpp
// - debris particles thrown into the level: TileMap.Debris.cpp
// - the update of each frame: animated tiles, scrolling layers, collapsing tiles and the debris'
//   flight: TileMap.Update.cpp
// - drawing once per view: layer meshes cached per camera, sprite, tinted and effect layers, the
//   black side bars and the debris: TileMap.Drawing.cpp; the textured background rendered into a
//   texture of its own: TileMap.Background.cpp

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/Function.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/BitArray.h"
#include "Vorn/Graphics/SceneNode.h"
#include "Vorn/Primitives/AABB.h"
#include "Vorn/Primitives/Rect.h"
#include "Vorn/Primitives/Vector2.h"
#include "Vorn/Primitives/Vector3.h"
#include "Vorn/Primitives/Vector4.h"
#include "Zelk2/EventType.h"
#include "Zelk2/Tiles/DestructibleDebris.h"
#include "Zelk2/Tiles/TileCollisionParams.h"
#include "Zelk2/Tiles/TileSet.h"

#include <cstdint>
#include <memory>

namespace Haxel::IO
{
	class Stream;
}

namespace Vorn
{
	class Camera;
	class RenderCommand;
	class Texture;
	class Viewport;
}

namespace Zelk2::Rendering
{
	struct LayerEffectTargets;
	class PaletteTable;
	class PrecompiledShaders;
}

namespace Zelk2::Resources
{
	struct GenericGraphicResource;
}

namespace Zelk2::Formats
{
	class LevelReader;
	class StateReader;
	struct AnimatedTileDefinition;
}

namespace Zelk2::Tiles
{
	class ITileMapOwner;

	/**
		Where a tile map gets its tile sets: tile set `name`, or, when `embedded` is not null, the tile
		set read from that stream under the name; with the tile index to pass on, whether the tile
		set's palette becomes the base palette, and the palette remapping (256 bytes, or null). Null
		when it cannot be had. The level loader hands the content resolver's requests; main thread.
	*/
	using TileSetLoader = Haxel::Containers::Function<std::unique_ptr<TileSet>(Haxel::IO::Stream* embedded, Haxel::Containers::StringView name,
		std::uint16_t tileSetTileParam, bool applyPalette, const std::uint8_t* paletteRemapping)>;

	/** One tile set in the map's tile ids: its `Count` tiles from `Offset` on follow the tiles of the parts before it. */
	struct TileSetPart
	{
		/** Null when the tile set could not be loaded. */
		std::unique_ptr<TileSet> Data;
		std::int32_t Offset = 0;
		std::int32_t Count = 0;
	};

	/** A tile id that shows its frames in turn. */
	struct AnimatedTile
	{
		/** Tile ids; at least one. */
		Haxel::Containers::SmallVector<std::uint16_t, 0> Frames;
		/** Extra frame durations frame 0 is held after a cycle; never negative. */
		std::int16_t Delay = 0;
		/** The largest random addition to Delay; never negative. */
		std::int16_t DelayJitter = 0;
		/** Extra frame durations the last frame is held before a ping-pong cycle runs back. */
		std::int32_t PingPongDelay = 0;
		std::int32_t CurrentFrame = 0;
		/** In frames of 1/60 s. */
		float FrameDuration = 0.0f;
		/** Time left on the current frame. */
		float FrameTime = 0.0f;
		bool IsPingPong = false;
		/** The direction of a ping-pong cycle. */
		bool Forwards = false;
	};

	/**
		The full form of a tile of a layer: 12 bytes. Its default construction leaves it unset, so
		that a page of tiles is written once as its cells arrive; an empty tile is EmptyLayerTile.
	*/
	struct LayerTile
	{
		/** The tile shown now; 0 is empty. */
		std::uint16_t TileId;
		/** The destruction parameter: weapon mask, required speed, collapse countdown or trigger id. */
		std::uint16_t TileParams;
		/** The tile id the tile had when it was made destructible; -1 when it is not. */
		std::int16_t DestructAnimation;
		/** 0 intact; 1 destroyed for a static tile, the frame shown for an animated one. */
		std::int16_t DestructFrameIndex;
		/** Bit 0 flip horizontally, bit 1 vertically, bits 2-3 from the level file, bit 4 one-way, bit 7 collapsing. */
		std::uint8_t Flags;
		/** 255 opaque, 192 translucent, 0 invisible. */
		std::uint8_t Alpha;
		/** 0 none, 1 vine, 2 hook. */
		std::uint8_t HangType;
		TileDestructType DestructType;
	};
	static_assert(sizeof(LayerTile) == 12, "a layer tile is 12 bytes");

	/** A tile showing nothing, opaque, neither destructible nor hanging. */
	inline constexpr LayerTile EmptyLayerTile = {0, 0, -1, 0, 0, 255, 0, TileDestructType::None};

	/** Writes the 12 bytes of `tile` in field order. */
	void WriteLayerTile(Haxel::IO::Stream& dest, const LayerTile& tile);
	/** Reads the 12 bytes of a layer tile; false when they ran out. */
	bool ReadLayerTile(Formats::StateReader& src, LayerTile& tile);

	/** Bits of LayerTile::Flags. */
	namespace LayerTileFlags
	{
		inline constexpr std::uint8_t FlipX = 0x01;
		inline constexpr std::uint8_t FlipY = 0x02;
		inline constexpr std::uint8_t OneWay = 0x10;
		inline constexpr std::uint8_t Collapsing = 0x80;
	}

	/** One layer; its tiles live in pages of TilesPerPage, the last page holding the rest. */
	struct TileMapLayer
	{
		static constexpr std::int32_t TilesPerPage = 4096;
		static constexpr std::int32_t TemporaryCount = 8;

		/** Tiles are stored in the compact form: one word each (id, flags, alpha), without destruction or hanging. */
		bool IsCompact = false;
		std::unique_ptr<std::unique_ptr<LayerTile[]>[]> TilePages;
		std::unique_ptr<std::unique_ptr<std::uint32_t[]>[]> CompactPages;
		std::uint32_t PageCount = 0;
		/** Width × height. */
		std::uint64_t TileCount = 0;
		/** The copies GetTile() hands out for a compact layer, in turn. */
		LayerTile Temporaries[TemporaryCount];
		std::uint32_t TemporaryIndex = 0;
		std::int32_t Width = 0;
		std::int32_t Height = 0;
		/** Drawing depth. */
		std::uint16_t Depth = 0;
		/** Parallax factors relative to the camera. */
		float SpeedX = 0.0f, SpeedY = 0.0f;
		/** Automatic scrolling in pixels per frame. */
		float AutoSpeedX = 0.0f, AutoSpeedY = 0.0f;
		/** The current scroll offset in pixels. */
		float OffsetX = 0.0f, OffsetY = 0.0f;
		bool RepeatX = false, RepeatY = false;
		bool UseInherentOffset = false;
		std::uint32_t SpeedModelX = 0, SpeedModelY = 0;
		/** 0 to 4, 10 or 11. */
		std::uint32_t RenderMode = 0;
		/** Red, green, blue, alpha in 0..1. */
		Vorn::Vector4f Color;
		bool Visible = false;
	};

	/** Render modes of a layer (TileMapLayer::RenderMode). */
	enum class LayerRenderMode : std::uint32_t
	{
		Default = 0,
		Solid = 1,
		Tinted = 2,
		XRay = 3,
		BlurBehind = 4,
		TexturedBackground = 10,
		TexturedBackgroundCircle = 11,
	};

	/** Layer speed models (TileMapLayer::SpeedModelX and SpeedModelY). */
	namespace LayerSpeedModel
	{
		inline constexpr std::uint32_t Parallax = 0;
		inline constexpr std::uint32_t Fixed = 1;
		inline constexpr std::uint32_t FitLevel = 2;
		inline constexpr std::uint32_t Range = 3;
	}

	/** Where a tile's picture lies: its texture, whether its texels are palette indices, and its rectangle as scale and bias. */
	struct TileTextureRect
	{
		Vorn::Texture* Texture = nullptr;
		bool Paletted = false;
		float ScaleU = 0.0f, BiasU = 0.0f, ScaleV = 0.0f, BiasV = 0.0f;
	};

	class TileMap;

	/**
		The textured background: the map's background layer (8 × 8 tiles) drawn tile by tile into a
		texture of its own that repeats both ways, which the layer's drawing then spreads over the view
		as a floor and a ceiling meeting at the horizon. Embedded in the tile map; the level makes its
		texture, camera and viewport when it sets up its views and chains the viewport. Main thread.
	*/
	class TexturedBackgroundPass : public Vorn::SceneNode
	{
	public:
		explicit TexturedBackgroundPass(TileMap* owner);
		~TexturedBackgroundPass() override;

		TexturedBackgroundPass(const TexturedBackgroundPass&) = delete;
		TexturedBackgroundPass& operator=(const TexturedBackgroundPass&) = delete;

		/** Makes (once) the texture of the layer's pixel size, its camera and viewport and one command per tile; false when the texture cannot be had. */
		bool Initialize(std::int32_t layerWidth, std::int32_t layerHeight);
		/** Draws every tile of the layer that shows a picture into the texture. */
		bool OnDraw(Vorn::RenderQueue& queue) override;

		/** Null until Initialize() made it. */
		Vorn::Texture* GetTexture() const noexcept
		{
			return _texture.get();
		}
		Vorn::Viewport* GetViewport() const noexcept
		{
			return _view.get();
		}
		/** Tiles queued by the last draw. */
		std::int32_t GetDrawnTileCount() const noexcept
		{
			return _drawnTiles;
		}

	private:
		TileMap* _owner;
		std::unique_ptr<Vorn::Texture> _texture;
		std::unique_ptr<Vorn::Camera> _camera;
		std::unique_ptr<Vorn::Viewport> _view;
		Haxel::Containers::SmallVector<std::unique_ptr<Vorn::RenderCommand>, 0> _commands;
		std::int32_t _drawnTiles;
	};

	/**
		Built by the level loader alone (constructor, AddTileSet(), SetAnimatedTiles(), LoadLayer()),
		then owned by the level handler, which sets itself as the owner and hangs the map under its
		root node. Main thread.
	*/
	class TileMap : public Vorn::SceneNode
	{
	public:
		static constexpr std::int32_t NoSpriteLayer = -1;
		/**
			The most tiles one layer may have, and all layers together. Levels come from other players:
			a forged size must not take the machine's memory. Far above what the legacy editor could
			make (eight layers of 1023 × 1023 tiles).
		*/
		static constexpr std::int64_t MaxLayerTiles = std::int64_t(1) << 24;
		static constexpr std::int64_t MaxMapTiles = std::int64_t(1) << 25;
		/** Below the map: the bottom row continues (0 and 1), or a floor (2). */
		static constexpr std::int32_t PitTypeFloor = 2;
		static constexpr std::int32_t TriggerCount = 32;

		/**
			Requests the main tile set `tileSetPath` from `loader` with `tileSetTileParam` and, without
			a level palette, the tile set's palette. The map keeps the loader for the tile sets added
			later and the deferred atlas, and draws with `palettes` and the programs of `shaders`: the
			content resolver's, which outlive the map.
		*/
		TileMap(Haxel::Containers::StringView tileSetPath, std::uint16_t tileSetTileParam, bool applyPalette, TileSetLoader loader,
			Rendering::PaletteTable& palettes, const Rendering::PrecompiledShaders& shaders);
		~TileMap() override;

		/** The background layer is drawn as a textured background only at exactly this many tiles a side. */
		static constexpr std::int32_t TexturedBackgroundSide = 8;

		/**
			Advances the animated tiles, scrolls the automatically moving layers, runs the collapse of
			collapsing tiles and moves, fades and removes the debris (TileMap.Update.cpp).
		*/
		void OnUpdate(float timeMult) override;
		/** Queues the visible layers, the side bars and the debris for the view being drawn (TileMap.Drawing.cpp). */
		bool OnDraw(Vorn::RenderQueue& queue) override;
		/** Once per frame, by the level after the frame: the frame counter moves on and every drawing pool is free again. */
		void ResetDrawPools();
		/**
			The viewport that renders the textured background into its texture, made on first use;
			null when the map has no background layer of 8 × 8 tiles or the texture cannot be had.
		*/
		Vorn::Viewport* InitializeTexturedBackground();
		/** The textured background's texture; null while it has none. */
		Vorn::Texture* GetTexturedBackgroundTexture() const noexcept
		{
			return _texturedBackground.GetTexture();
		}
		TexturedBackgroundPass& GetTexturedBackgroundPass() noexcept
		{
			return _texturedBackground;
		}
		/** Where the picture of map tile `tileId` lies, mirrored by `flags`; false when the tile has none. */
		bool GetTileTextureRect(std::uint16_t tileId, std::uint8_t flags, TileTextureRect& rect) const;
		/** The drawing frame counter, moved on by ResetDrawPools(). */
		std::uint32_t GetDrawFrame() const noexcept
		{
			return _drawFrame;
		}
		/** Layer meshes built (not reused) since the map was made; what a moving camera costs. */
		std::uint32_t GetMeshRebuildCount() const noexcept
		{
			return _meshRebuilds;
		}

		/** Appends tile set `name` with the level's part of it; the part stays without tile set when it cannot be loaded. */
		void AddTileSet(Haxel::Containers::StringView name, std::int32_t offset, std::int32_t count, const std::uint8_t* paletteRemapping);
		/** The same for a tile set embedded in the level, read from `stream`. */
		void AddTileSet(Haxel::IO::Stream& stream, Haxel::Containers::StringView name, std::int32_t offset, std::int32_t count,
			const std::uint8_t* paletteRemapping);
		/** Builds the main tile set's pictures when they were deferred. */
		void LoadDeferredDiffuse();
		/** Whether the main tile set's pictures wait for LoadDeferredDiffuse(); the constructor never defers them. */
		bool IsDiffuseDeferred() const noexcept
		{
			return _isDiffuseDeferred;
		}
		void SetDiffuseDeferred(bool deferred) noexcept
		{
			_isDiffuseDeferred = deferred;
		}
		/** The animated tiles, from the level file's list; ids from `offset` on name them. */
		void SetAnimatedTiles(std::uint32_t offset, Haxel::Containers::ArrayView<const Formats::AnimatedTileDefinition> definitions);
		/**
			Reads one layer: its description, then its cells, allocating the pages as the cells arrive.
			A layer over the budgets (its cells, or one side alone) sets the load-failed flag and its
			cells are skipped; a layer whose data ends early is left empty (the reader reports the file
			as corrupted).
		*/
		void LoadLayer(Formats::LevelReader& reader);
		/**
			Applies a saved destruction state: the sprite layer's destruction frames and the triggers.
			The whole record is read before anything changes; a record for another map, or one cut
			short, changes nothing. False when nothing was applied.
		*/
		bool InitializeFromStream(Haxel::IO::Stream& src);

		/** The tile `index` of layer `layerIndex`; for a compact layer a copy valid until eight more are handed out. */
		LayerTile* GetTile(std::int32_t layerIndex, std::uint64_t index);
		/** Deletes the layer's full pages, last first. */
		void ReleasePages(TileMapLayer& layer);
		/** Test seam: the tile budgets of the layers loaded from now on; 0 restores MaxLayerTiles or MaxMapTiles. */
		static void SetTileBudgets(std::int64_t layerTiles, std::int64_t mapTiles);

		/** Turns a layer into the compact form; false, with nothing changed, when a tile carries state the form cannot hold. */
		bool CompactLayer(std::int32_t layerIndex);

		/** The tile set part holding map tile `tileId` (not resolved through animated tiles) and the tile inside its tile set. */
		TileSetPart* ResolveTile(std::uint32_t tileId, std::int32_t& tileInSet) noexcept;
		/** `tileId` with an animated tile replaced by its current frame (0 beyond the animated tiles). */
		std::uint16_t ResolveAnimatedTile(std::uint16_t tileId) const noexcept;

		// Tile collision, event marks, triggers and checkpoints (TileMap.Collisions.cpp).

		/**
			True when no solid pixel of the sprite layer lies in the box (left, top, right, bottom pixels);
			destroys on the way the tiles `params` may destroy. A box with an edge that is not a number is
			not free.
		*/
		bool IsBoxFree(const Vorn::AABBf& box, TileCollisionParams& params);
		/** The sprite layer's tile (tx, ty) has an empty mask. */
		bool IsTileClear(std::int32_t tx, std::int32_t ty);
		/** Pixel (x, y) of the sprite layer is not solid. */
		bool IsTileClearAtPixel(std::int32_t x, std::int32_t y);
		bool IsTileOneWay(std::int32_t tx, std::int32_t ty);
		/** The hang type (1 vine, 2 hook) of the tile under (x, y) where its mask lies within 4 rows of the point; else 0. */
		std::uint8_t GetTileHangType(float x, float y);
		/**
			One destruction step of `tile` at (tx, ty): the next damage frame of an animated destructible
			tile, or an intact static one destroyed, with `sound` and debris once it is gone. False when
			nothing is left to destroy.
		*/
		bool AdvanceDestructibleTile(LayerTile& tile, std::int32_t tx, std::int32_t ty, std::int32_t& amount, Haxel::Containers::StringView sound);
		/**
			The server's report that the destructible sprite-layer tile at (tx, ty) advanced by `amount` steps:
			an animated one stops at its last damage stage and throws its debris there once, a static one
			is destroyed when still intact. Silent; the owner hears of each change with the steps taken.
		*/
		void AdvanceTileAnimation(std::int32_t tx, std::int32_t ty, std::int32_t amount);
		/** Marks the sprite layer's tile (tx, ty) as an event makes it: hanging, one-way or destructible. */
		void SetTileEventFlags(std::int32_t tx, std::int32_t ty, EventType eventType, const std::uint8_t* params);
		bool GetTrigger(std::uint8_t triggerId) const noexcept;
		/** Switches a trigger and the tiles destroyed by it. */
		void SetTrigger(std::uint8_t triggerId, bool newState);
		void SaveCheckpoint();
		void RestoreCheckpoint();
		/** Writes the sprite layer's destruction frames and the triggers, as InitializeFromStream() reads them. */
		void SerializeResumableToStream(Haxel::IO::Stream& dest, bool fromCheckpoint);

		// The tile map's part of a level state (TileMap.Snapshot.cpp).

		/** Writes the sprite layer's tiles with destruction state, the triggers, the collapsing tiles and the checkpoint. */
		void SerializeSnapshotToStream(Haxel::IO::Stream& dest);
		/**
			Reads what SerializeSnapshotToStream() wrote, for this map's layout. False, with the reason
			logged, for another layout, another trigger count or a damaged state; tiles not valid in this
			map (unknown tile ids or animations, frames beyond them) are skipped.
		*/
		bool InitializeSnapshotFromStream(Formats::StateReader& src);

		// Debris (TileMap.Debris.cpp).

		/** Appends a particle, unless it stops on tiles and would start inside opaque scenery. */
		void AddDebris(const DestructibleDebris& debris);
		/** Four flying quarters of tile `tileId` (a tile of the map, not resolved through animated tiles) at (tx, ty). */
		void CreateTileDebris(std::int32_t tileId, std::int32_t tx, std::int32_t ty);
		/**
			Cuts frame `frame` of `graphics` (drawn with `paletteOffset`) into small bouncing pieces flying
			from `pos` (x, y, depth) with `force`, mirrored when `isFacingLeft`.
		*/
		void CreateParticleDebris(const Resources::GenericGraphicResource* graphics, std::int32_t paletteOffset, const Vorn::Vector3f& pos,
			const Vorn::Vector2f& force, std::int32_t frame, bool isFacingLeft);
		const Haxel::Containers::SmallVectorImpl<DestructibleDebris>& GetDebrisList() const noexcept
		{
			return _debrisList;
		}
		/** The tiles touched by a collapse request, in the order they were touched. */
		const Haxel::Containers::SmallVectorImpl<Vorn::Vector2i>& GetCollapsingTiles() const noexcept
		{
			return _collapsingTiles;
		}

		ITileMapOwner* GetOwner() const noexcept
		{
			return _owner;
		}
		/** The level that holds the map; not owned. */
		void SetOwner(ITileMapOwner* owner) noexcept
		{
			_owner = owner;
		}
		std::int32_t GetSpriteLayerIndex() const noexcept
		{
			return _spriteLayerIndex;
		}
		/** The sprite layer's width and height in tiles; 0 × 0 without one. */
		Vorn::Vector2i GetSize() const noexcept;
		/** The same in pixels. */
		Vorn::Vector2i GetLevelBounds() const noexcept;
		Haxel::Containers::SmallVectorImpl<TileMapLayer>& GetLayers() noexcept
		{
			return _layers;
		}
		const Haxel::Containers::SmallVectorImpl<TileSetPart>& GetTileSets() const noexcept
		{
			return _tileSets;
		}
		Haxel::Containers::SmallVectorImpl<TileSetPart>& GetTileSets() noexcept
		{
			return _tileSets;
		}
		const Haxel::Containers::SmallVectorImpl<AnimatedTile>& GetAnimatedTiles() const noexcept
		{
			return _animatedTiles;
		}
		std::uint32_t GetAnimatedTilesOffset() const noexcept
		{
			return _animatedTilesOffset;
		}
		Haxel::Containers::StringView GetTileSetPath() const noexcept
		{
			return _tileSetPath;
		}
		std::uint16_t GetTileSetTileParam() const noexcept
		{
			return _tileSetTileParam;
		}
		std::int32_t GetPitType() const noexcept
		{
			return _pitType;
		}
		/** 0 and 1: the bottom row continues below the map; 2: a floor. */
		void SetPitType(std::int32_t pitType) noexcept
		{
			_pitType = pitType;
		}
		bool HasLoadFailed() const noexcept
		{
			return _hasLoadFailed;
		}
		/** The layer drawn as a textured background, or -1. */
		std::int32_t GetTexturedBackgroundLayer() const noexcept
		{
			return _texturedBackgroundLayer;
		}
		const Vorn::BitArray& GetTriggerState() const noexcept
		{
			return _triggerState;
		}

		/** A tile mask was replaced after the tile sets were read. */
		bool _maskChanged;

	private:
		/** A checkpoint's copy of a destructible tile. */
		struct CheckpointTile
		{
			std::uint32_t Index;
			LayerTile Tile;
		};

		/** The loader's answer; null without a loader. */
		std::unique_ptr<TileSet> LoadTileSet(Haxel::IO::Stream* embedded, Haxel::Containers::StringView name, std::uint16_t tileSetTileParam,
			bool applyPalette, const std::uint8_t* paletteRemapping);
		/** Reads the cells of `layer` into pages allocated as they arrive; false when the layer could not be filled. */
		bool LoadLayerTiles(Formats::LevelReader& reader, TileMapLayer& layer);
		/** Gives every tile of a render-mode-3 layer that names an animated tile of more than two frames a copy without its last frame. */
		void CreateDerivedAnimatedTiles(std::int32_t layerIndex);
		/** What one destruction step of a box test did to a tile. */
		enum class DestructionResult
		{
			/** Nothing: the solidity test follows. */
			Unchanged,
			/** A step destroyed something: the tile is looked at again. */
			Destroyed,
			/** A step spent the shot's last strength: the box is blocked. */
			DestroyedAndSpent,
			/** The tile stops the request without a step (a frozen tile). */
			Blocked,
		};

		/** Whether a tile read from a saved state names tiles, animations, frames and types this map has. */
		bool IsRestorableTile(const LayerTile& tile) const noexcept;
		/** The sprite layer's tile (tx, ty), or null outside it and for a compact layer. */
		LayerTile* GetSpriteTile(std::int32_t tx, std::int32_t ty) noexcept;
		/** A copy of the sprite layer's tile (tx, ty), a compact one too; the empty tile where the layer has none. */
		LayerTile ReadSpriteTile(std::int32_t tx, std::int32_t ty);
		/** Copies tile `index` of layer `layerIndex` into `tile`; false (and `tile` unchanged) where the layer holds none. */
		bool ReadLayerTile(std::int32_t layerIndex, std::uint64_t index, LayerTile& tile);
		/** The destruction step a box test takes on `tile` (Algorithms of the box test); y0 and y1 are its pixel rows. */
		DestructionResult TryDestroyTile(LayerTile& tile, std::int32_t tx, std::int32_t ty, std::int32_t y0, std::int32_t y1, TileCollisionParams& params);
		/** The frames of the animated tile a destructible tile steps through; 0 for a static one. */
		std::int32_t GetDestructFrameCount(const LayerTile& tile) const noexcept;
		/** Frame `frame` (clamped into its range) of that animated tile. */
		std::uint16_t GetDestructFrame(const LayerTile& tile, std::int32_t frame) const noexcept;
		/** Destroys an intact static destructible tile: empty, with `sound` and the debris of its picture; the owner hears of one step. */
		void DestroyStaticTile(LayerTile& tile, std::int32_t tx, std::int32_t ty, Haxel::Containers::StringView sound);
		/**
			Moves an animated destructible tile `steps` damage frames on; reaching its last stage plays
			`sound` and throws its last frame as debris. The owner hears of the steps.
		*/
		void AdvanceAnimatedTile(LayerTile& tile, std::int32_t tx, std::int32_t ty, std::int32_t steps, Haxel::Containers::StringView sound);
		/** The owner's common `sound` at the centre of tile (tx, ty), pitched at random. */
		void PlayDestructionSound(Haxel::Containers::StringView sound, std::int32_t tx, std::int32_t ty);
		/** Whether the pixels [cx0, cx1] × [ry0, ry1] of a tile hold a solid pixel. */
		bool IsTileSolid(const LayerTile& tile, std::int32_t cx0, std::int32_t cx1, std::int32_t ry0, std::int32_t ry1,
			const TileCollisionParams& params) noexcept;

		friend class TexturedBackgroundPass;

		/** One batch of the frame: quads of one texture, one palette kind and one effect kind, in level pixels. */
		struct MeshBuffer
		{
			Vorn::Texture* Texture = nullptr;
			bool Paletted = false;
			/** 0 plain tiles, 1 x-ray tiles, 2 blur-behind tiles. */
			std::uint8_t Kind = 0;
			Haxel::Containers::SmallVector<float, 0> Vertices;
			std::int32_t QuadCount = 0;
		};

		/** The static tiles of one texture of a cached layer window, with their command and device buffers. */
		struct TextureMesh
		{
			Vorn::Texture* Texture = nullptr;
			bool Paletted = false;
			Haxel::Containers::SmallVector<float, 0> Vertices;
			std::int32_t QuadCount = 0;
			/** Quads the device buffers of the command hold. */
			std::int32_t BufferQuads = 0;
			std::unique_ptr<Vorn::RenderCommand> Command;
		};

		/** An animated cell of a cached window: its window column and row and the map tile it names. */
		struct AnimatedCell
		{
			std::int32_t Column;
			std::int32_t Row;
			std::uint16_t TileId;
			std::uint8_t Flags;
			std::uint8_t Alpha;
		};

		/** What one camera saw of one layer, kept while nothing of it changes. */
		struct LayerMeshCache
		{
			const Vorn::Camera* Camera = nullptr;
			std::int32_t LayerIndex = -1;
			std::uint32_t LastUse = 0;
			bool Valid = false;
			bool Smooth = false;
			bool RepeatX = false, RepeatY = false;
			const TileSet* Source = nullptr;
			std::int32_t Width = 0, Height = 0;
			std::int32_t FirstColumn = 0, FirstRow = 0, Columns = 0, Rows = 0;
			Haxel::Containers::SmallVector<std::uint32_t, 0> Keys;
			Haxel::Containers::SmallVector<AnimatedCell, 0> Animated;
			Haxel::Containers::SmallVector<TextureMesh, 1> Meshes;
		};

		/** The window of a layer a view shows: its scroll position in tiles and pixels. */
		struct LayerWindow;

		/** Draws layer `layerIndex` for the view `viewRect` (TileMap.Drawing.cpp). */
		void DrawLayer(Vorn::RenderQueue& queue, std::int32_t layerIndex, const Vorn::Rectf& viewRect, Vorn::Viewport* viewport, Rendering::LayerEffectTargets*& effects,
			bool& effectsFetched);
		/** Draws the layer's static tiles from the camera's cached meshes, rebuilding them when the window changed. */
		void DrawCachedLayer(Vorn::RenderQueue& queue, std::int32_t layerIndex, const LayerWindow& window, const Vorn::Camera* camera, bool xRay,
			Rendering::LayerEffectTargets* effects);
		/** Draws every cell of the window as a sprite command. */
		void DrawLayerAsSprites(Vorn::RenderQueue& queue, std::int32_t layerIndex, const LayerWindow& window, const Vorn::Vector4f& color);
		/** Draws the blur-behind layer's cells as effect quads with their mirror axes. */
		void DrawBlurBehindLayer(Vorn::RenderQueue& queue, std::int32_t layerIndex, const LayerWindow& window);
		/** Appends an x-ray quad of the animated cell at (x, y) when its tile animates; false when it is a plain tile. */
		bool AppendXRayCell(std::uint16_t tileId, std::uint8_t flags, std::uint8_t alpha, float x, float y);
		/** Queues the textured background quad over the view. */
		void DrawTexturedBackground(Vorn::RenderQueue& queue, const TileMapLayer& layer, const Vorn::Rectf& viewRect, float offsetX, float offsetY);
		/** The frame's buffer of (texture, palette kind, effect kind) among the buffers of the current layer. */
		MeshBuffer& FindMeshBuffer(const TileTextureRect& rect, std::uint8_t kind);
		/** Queues every buffer of the current layer with its program at `depth`. */
		void FlushMeshBuffers(Vorn::RenderQueue& queue, const Vorn::Vector4f& color, std::uint16_t depth, Rendering::LayerEffectTargets* effects,
			const Vorn::Rectf& viewRect);
		/** Queues `quadCount` quads of `vertices` (`floatsPerQuad` each) in commands of at most what one draw holds. */
		void DrawMesh(Vorn::RenderQueue& queue, const float* vertices, std::int32_t quadCount, std::uint32_t floatsPerQuad, Vorn::Texture* texture,
			bool paletted, std::uint8_t kind, const Vorn::Vector4f& color, std::uint16_t depth, Rendering::LayerEffectTargets* effects,
			const Vorn::Rectf& viewRect, std::uint32_t srcBlend, std::uint32_t dstBlend, float paletteOffset);
		/** The frame's next sprite command, made when the pool has none free. */
		Vorn::RenderCommand& AcquireSpriteCommand();
		/** Queues the black side bars and the debris. */
		void DrawBarsAndDebris(Vorn::RenderQueue& queue, const Vorn::Rectf& viewRect);
		/** The current frame of every animated tile, for the textured background (TileMap.Background.cpp). */
		const Haxel::Containers::SmallVectorImpl<std::uint16_t>& CollectAnimatedFrames();

		ITileMapOwner* _owner;
		std::int32_t _spriteLayerIndex;
		bool _hasLoadFailed;
		std::int32_t _pitType;
		Haxel::Containers::SmallVector<TileSetPart, 2> _tileSets;
		Haxel::Containers::SmallVector<TileMapLayer, 0> _layers;
		Haxel::Containers::SmallVector<CheckpointTile, 0> _checkpointTiles;
		bool _hasCheckpoint;
		Haxel::Containers::SmallVector<AnimatedTile, 0> _animatedTiles;
		Haxel::Containers::SmallVector<std::int32_t, 0> _derivedAnimatedTiles;
		Haxel::Containers::SmallVector<Vorn::Vector2i, 0> _collapsingTiles;
		/** Time units until the collapsing tiles take their next step. */
		float _collapseTimer;
		std::uint32_t _animatedTilesOffset;
		Haxel::Containers::String _tileSetPath;
		std::uint16_t _tileSetTileParam;
		bool _isDiffuseDeferred;
		Vorn::BitArray _triggerState;
		Vorn::BitArray _checkpointTriggerState;
		Haxel::Containers::SmallVector<DestructibleDebris, 0> _debrisList;
		std::int32_t _texturedBackgroundLayer;
		TexturedBackgroundPass _texturedBackground;
		// Drawing state, reused from frame to frame (TileMap.Drawing.cpp).
		std::uint32_t _drawFrame;
		/** The render frame the pools were last emptied in: a frame the level did not empty them in empties them at its first draw. */
		std::uint32_t _poolRenderFrame;
		std::uint32_t _meshRebuilds;
		Haxel::Containers::SmallVector<std::unique_ptr<MeshBuffer>, 0> _meshBuffers;
		std::size_t _usedMeshBuffers;
		/** The first buffer of the layer being drawn: batch keys are looked up from it on. */
		std::size_t _layerMeshBuffers;
		Haxel::Containers::SmallVector<std::unique_ptr<Vorn::RenderCommand>, 0> _spriteCommands;
		std::size_t _usedSpriteCommands;
		Haxel::Containers::SmallVector<std::unique_ptr<Vorn::RenderCommand>, 0> _meshCommands;
		std::size_t _usedMeshCommands;
		Haxel::Containers::SmallVector<std::unique_ptr<Vorn::RenderCommand>, 0> _effectCommands;
		std::size_t _usedEffectCommands;
		Haxel::Containers::SmallVector<std::unique_ptr<LayerMeshCache>, 0> _meshCaches;
		/** Per window column: the run of marked blur-behind tiles that reaches the previous row. */
		Haxel::Containers::SmallVector<std::int32_t, 0> _columnRuns;
		Haxel::Containers::SmallVector<std::uint16_t, 0> _animatedFrames;
		/** Tiles of all layers read so far, against MaxMapTiles. */
		std::int64_t _loadedTileCount;
		TileSetLoader _loader;
		Rendering::PaletteTable& _palettes;
		const Rendering::PrecompiledShaders& _shaders;
	};
}
