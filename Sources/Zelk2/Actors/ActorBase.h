#pragma once

// The base of every object that lives in a running level apart from the tile map. This is its
// least form: the fields and the activation the level relies on, the embedded renderer node that
// drives its update, and the collision box and tests the level's collision pass and queries call
// (ActorBase/ActorBase.Collisions.cpp). Movement, animation and drawing, health and the state
// snapshot come with the actor core.

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/TypeId.h"
#include "Vorn/Graphics/SpriteNode.h"
#include "Vorn/Primitives/AABB.h"
#include "Vorn/Primitives/Rect.h"
#include "Vorn/Primitives/Vector2.h"
#include "Vorn/Primitives/Vector3.h"
#include "Zelk2/Actors/ActorState.h"
#include "Zelk2/Actors/LightEmitter.h"
#include "Zelk2/Events/EventType.h"

#include <cstdint>
#include <memory>

namespace Haxel::IO
{
	class Stream;
}

namespace Zelk2
{
	class ILevelHandler;
}

namespace Zelk2::Resources
{
	struct AnimationEntry;
	struct GenericGraphicResource;
	struct Metadata;
}

namespace Zelk2::Actors
{
	/** The style of the debris an actor leaves when it perishes. */
	enum class ParticleDebrisEffect : std::uint8_t
	{
		None = 0,
		Standard = 1,
		Underwater = 2,
		Dissolve = 3,
		Frozen = 4,
	};

	/** One row of a class's table of looks chosen by a parameter byte: the metadata path of a kind. */
	struct KindMetadata
	{
		std::uint8_t Kind;
		Haxel::Containers::StringView Path;
	};

	/** What a creator passes to ActorBase::Initialize(). */
	struct ActorActivationDetails
	{
		ILevelHandler* Level = nullptr;
		/** Pixels, and the render layer as Z. */
		Vorn::Vector3i Position;
		/** Added to the actor's own state bits. */
		ActorState ExtraState = ActorState::None;
		/** Empty for an actor not made for an event. */
		Zelk2::EventType EventType = Zelk2::EventType::Empty;
		/** The event's 16 parameter bytes, or null; valid only during the call. */
		const std::uint8_t* EventParams = nullptr;
	};

	/**
		Made by a creator in one shared allocation (the object keeps a weak reference to itself),
		activated once with Initialize(), then handed to the level with ILevelHandler::AddActor(),
		which owns it from then on. The level reads and writes the public fields directly. Main
		thread only.
	*/
	class ActorBase : public std::enable_shared_from_this<ActorBase>
	{
	public:
		/** CastTo(): this object adjusted to the class of `typeId` (its own or a base's), else null. */
		VORN_TYPE_ID(CastTo, 0xC65FC46BBF1702E0ull)

		/**
			The scene node embedded in every actor: the level hangs it under its root node, and the scene
			graph's update of it runs the actor's own update. In its least form it draws nothing; it holds
			the sheet and the frame shown, which the collision tests read.
		*/
		class ActorRenderer : public Vorn::SpriteNode
		{
		public:
			explicit ActorRenderer(ActorBase* owner);

			/** Starts the owner's frame (its frame position), runs its OnUpdate() and copies its position. */
			void OnUpdate(float timeMult) override;
			/** Nothing is drawn until the actor's drawing exists. */
			bool OnDraw(Vorn::RenderQueue& queue) override;
			bool OnTextureChanged(Vorn::Texture* texture) override;

			ActorBase* _owner;
			/** The sheet shown; null while nothing is. */
			Resources::GenericGraphicResource* _graphics;
			/** The absolute index of the frame shown in the sheet. */
			std::int32_t _firstFrame;
			std::int32_t _frameCount;
			std::int32_t _currentFrame;
			/** The sheet's hotspot. */
			Vorn::Vector2f _hotspot;
		};

		/** Where the frame shown lies: its sheet, its source rectangle, its trim offset and the sheet's hotspot. */
		struct ShownFrame
		{
			const Resources::GenericGraphicResource* Graphics = nullptr;
			/** Source rectangle of the trimmed frame in the sheet. */
			Vorn::Recti Source;
			/** Offset of the trimmed frame inside the full frame; 0 without a frame table. */
			Vorn::Vector2i Trim;
			/** The full (untrimmed) frame size. */
			Vorn::Vector2i FullSize;
			Vorn::Vector2i Hotspot;
		};

		/** Bits every actor gets at activation: gravity, actor and tile collisions, freezable. */
		static constexpr ActorState DefaultState = ActorState::Gravity | ActorState::ActorCollisions | ActorState::TileCollisions |
			ActorState::Freezable;

		ActorBase();

		virtual ~ActorBase();

		ActorBase(const ActorBase&) = delete;
		ActorBase& operator=(const ActorBase&) = delete;

		/** Called by the collision pass for a contact with `other`; true when handled (the other is then not asked). */
		virtual bool OnHandleCollision(ActorBase* other);
		/** The class's own activation: metadata, health, state bits, first animation. */
		virtual bool OnActivated(const ActorActivationDetails& details);
		/** Whether the level may remove the actor when no player is near. */
		virtual bool CanBeDeactivated();
		/** Made for an event: only such actors are written into the level's saved state. */
		virtual bool IsCreatedByEvent();
		/** Writes the actor's own state for a level snapshot. */
		virtual void OnSerialize(Haxel::IO::Stream& dest);
		/** Reads exactly what OnSerialize() wrote. */
		virtual void OnDeserialize(Haxel::IO::Stream& src);
		/** An event another actor broadcast through the level. */
		virtual void OnTriggeredEvent(EventType eventType, const std::uint8_t* eventParams);
		/** The actor's step of a frame, run by its renderer's update; the least form stands still. */
		virtual void OnUpdate(float timeMult);
		/** Snaps the renderer to the actor's position in whole pixels. */
		virtual void UpdateRenderPosition();
		/** Appends the lights the actor emits this frame. */
		virtual void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights);

		/**
			Activates the actor once: state bits, level, position and render layer, origin tile,
			activation time and event, then the class's OnActivated(), whose result is returned.
		*/
		bool Initialize(const ActorActivationDetails& details);

		/** `T` when this actor is one (answers T::TypeId), else null. */
		template<class T>
		T* As()
		{
			return static_cast<T*>(CastTo(T::TypeId));
		}

		/** Whether any of `bits` is set. */
		bool GetState(ActorState bits) const noexcept
		{
			return HasAny(_state, bits);
		}
		/** Sets or clears `bits`. */
		void SetState(ActorState bits, bool value) noexcept
		{
			_state = (value ? (_state | bits) : (_state & ~bits));
		}

		/**
			Shows `_transition`, or else `_animation`, from its first frame: the renderer takes its sheet,
			frame range and hotspot; the actor gets `Moved` unless it has `NoTreeProxy`.
		*/
		void RefreshAnimation();
		/** The frame shown, or false while no sheet is shown. */
		bool GetShownFrame(ShownFrame& frame) const noexcept;
		/** Where the trimmed `frame` lies in the level, unrotated, mirrored when the actor faces left. */
		Vorn::AABBf GetShownFrameBounds(const ShownFrame& frame) const noexcept;
		/** Whether pixel (column, row) of the trimmed `frame` is solid in its sheet's mask; false outside the frame or without a mask. */
		static bool IsFramePixelSet(const ShownFrame& frame, std::int32_t column, std::int32_t row) noexcept;

		// Collision box and tests (ActorBase/ActorBase.Collisions.cpp).

		/** Recomputes `_frameBounds`, the box the level's broad phase keeps, from the frame shown. */
		void UpdateCollisionAABB();
		/** Whether the actor's shape (sampled every 3 pixels of its mask) or its hitbox touches `box`. */
		bool IsCollidingWith(const Vorn::AABBf& box) const;
		/** The same for a rotated actor: its mask is transformed into the level. */
		bool IsCollidingWithTransformed(const Vorn::AABBf& box) const;
		/** Frame against frame at any rotation. */
		bool IsCollidingWithActor(const ActorBase& other) const;
		/** Whether this frame's motion, when faster than 8 pixels, swept the hitbox through the other's. */
		bool IsSweptCollidingWith(const ActorBase& other) const;
		/** The renderer's rotation, radians. */
		float GetAngle() const noexcept
		{
			return _renderer.GetRotation();
		}

		/** Requests the metadata at `path` for this actor. */
		void RequestMetadata(Haxel::Containers::StringView path);
		/** Requests the metadata at `path` without an actor, for a class's preload. */
		static Resources::Metadata* PreloadMetadata(Haxel::Containers::StringView path);
		/** Requests every path of a class's table of metadata paths. */
		static void PreloadMetadataPaths(Haxel::Containers::ArrayView<const Haxel::Containers::StringView> paths);
		/** The path of `kind` in a class's table of looks, or `fallback` (which may be empty) when the table has no row for it. */
		static Haxel::Containers::StringView FindKindMetadata(Haxel::Containers::ArrayView<const KindMetadata> table, std::uint8_t kind,
			Haxel::Containers::StringView fallback);
		/** Requests the look that parameter byte `byte` of `details` chooses from `table`; nothing for a kind without one. */
		static void PreloadKindMetadata(const ActorActivationDetails& details, std::int32_t byte, Haxel::Containers::ArrayView<const KindMetadata> table,
			Haxel::Containers::StringView fallback);

		/** The current animation frame's rectangle in the level; the actor's box in the broad phase. */
		Vorn::AABBf _frameBounds;
		/** The box used for tile and solid tests while moving. */
		Vorn::AABBf _hitbox;
		ILevelHandler* _level;
		Vorn::Vector2f _position;
		/** The position at the start of this frame's update. */
		Vorn::Vector2f _framePosition;
		Vorn::Vector2f _velocity;
		std::int32_t _maxHitPoints;
		/** Alive while above 0. */
		std::int32_t _hitPoints;
		/** The event-map cell the actor came from. */
		Vorn::Vector2i _eventTile;
		/** The level's elapsed frames at activation. */
		float _activationFrame;
		/** Position and render layer given at activation. */
		Vorn::Vector3i _activationPos;
		EventType _eventType;
		std::uint8_t _eventParams[EventParameterSize];
		Resources::Metadata* _metadata;
		/** The embedded node: the level attaches it under its root node. */
		ActorRenderer _renderer;
		/** The animation shown, and the transition shown over it; both belong to the metadata. */
		Resources::AnimationEntry* _animation;
		Resources::AnimationEntry* _transition;
		/** The actor's node in the level's broad-phase tree; -1 while it has none. */
		std::int32_t _treeProxy;
		ActorState _state;
	};
}
