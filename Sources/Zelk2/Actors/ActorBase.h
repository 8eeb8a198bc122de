#pragma once

// The base of every object that lives in a running level apart from the tile map: its fields and
// state bits, activation, the thirty virtual operations in their order with their defaults, and the
// type query. Each concern has its own source file:
// - the model, activation, the type query, metadata and the ending: ActorBase.cpp
// - movement against tiles and solids, the hitbox and the render position: ActorBase/ActorBase.Movement.cpp
// - animations and transitions: ActorBase/ActorBase.Animation.cpp; the embedded renderer node:
//   ActorBase/ActorBase.Renderer.cpp
// - the collision box and the narrow-phase tests: ActorBase/ActorBase.Collisions.cpp
// - health, freezing and debris: ActorBase/ActorBase.Health.cpp
// - sounds: ActorBase/ActorBase.Sounds.cpp
// - the state record: ActorBase/ActorBase.Snapshot.cpp

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/Function.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/TypeId.h"
#include "Vorn/Graphics/SpriteNode.h"
#include "Vorn/Primitives/AABB.h"
#include "Vorn/Primitives/Rect.h"
#include "Vorn/Primitives/Vector2.h"
#include "Vorn/Primitives/Vector3.h"
#include "Zelk2/Actors/ActorActivationDetails.h"
#include "Zelk2/Actors/ActorContent.h"
#include "Zelk2/Actors/ActorState.h"
#include "Zelk2/Actors/ActorTypeIds.h"
#include "Zelk2/Actors/LightEmitter.h"
#include "Zelk2/AnimState.h"
#include "Zelk2/EventType.h"

#include <cstdint>
#include <memory>

namespace Haxel::IO
{
	class Stream;
}

namespace Vorn
{
	class AudioBufferPlayer;
	class RenderQueue;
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

namespace Zelk2::Tiles
{
	class TileMap;
	struct TileCollisionParams;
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
		Burn = 5,
		Lightning = 6,
	};

	/** The shader effect an actor is drawn with. */
	enum class RendererType : std::int32_t
	{
		Default = 0,
		Outline = 1,
		/** The hurt blink. */
		WhiteMask = 2,
		PartialWhiteMask = 3,
		FrozenMask = 4,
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
		VORN_TYPE_ID(CastTo, TypeIds::ActorBase)

		/** Play flags of PlaySfxAtPositionEx(). */
		static constexpr std::uint32_t SfxLoop = 0x02;

		/**
			The scene node embedded in every actor: the level hangs it under its root node, and the scene
			graph's update of it runs the actor's own update, then advances the animation clock. It draws
			the frame shown with one of five shader effects (RendererType).
		*/
		class ActorRenderer : public Vorn::SpriteNode
		{
		public:
			explicit ActorRenderer(ActorBase* owner);
			~ActorRenderer() override;

			/** Starts the owner's frame, runs its OnUpdate(), copies its position, then moves the animation clock. */
			void OnUpdate(float timeMult) override;
			/** The owner may draw itself; otherwise the frame shown is culled and queued. */
			bool OnDraw(Vorn::RenderQueue& queue) override;
			/** For the outline and frozen effects the colour carries the texel size: it follows a new texture. */
			bool OnTextureChanged(Vorn::Texture* texture) override;

			/** Selects the shader effect; nothing when it is the current one. */
			void SetRendererType(RendererType type);
			RendererType GetRendererType() const noexcept
			{
				return _rendererType;
			}
			/** The palette row the actor is drawn with (players, corpses); -1 for the animation's own. */
			void SetPaletteOverride(std::int32_t paletteOffset);

			/** Picks the frame at `_time` and shows it: source rectangle, size, mirroring and anchor. */
			void UpdateVisibleFrame();
			/** Mirrors the frame shown horizontally when `flipped` differs from the current mirroring. */
			void SetFlippedX(bool flipped);
			/** The same vertically: the hotspot stays at the node's position. */
			void SetFlippedY(bool flipped);
			bool IsFlippedX() const noexcept
			{
				return _isFlippedX;
			}
			bool IsFlippedY() const noexcept
			{
				return _isFlippedY;
			}

			bool _paused;
			std::int32_t _frameColumns;
			std::int32_t _frameRows;
			std::int32_t _frameWidth;
			std::int32_t _frameHeight;
			/** The sheet shown; null while nothing is. */
			Resources::GenericGraphicResource* _graphics;
			/** 0 once, 1 looping, 2 one frame held. */
			std::int32_t _loopMode;
			/** The absolute index of the animation's first frame in the sheet. */
			std::int32_t _firstFrame;
			std::int32_t _frameCount;
			/** Seconds for the whole animation. */
			float _duration;
			/** Seconds played. */
			float _time;
			/** The absolute index of the frame shown in the sheet. */
			std::int32_t _currentFrame;
			/** The sheet's hotspot. */
			Vorn::Vector2f _hotspot;
			ActorBase* _owner;
			RendererType _rendererType;
			/** The ramp of the outline and frozen effects, 0 to 1. */
			float _effectProgress;
			std::int32_t _paletteOverride;
			bool _usesPalette;
			std::int32_t _animPaletteOffset;

		private:
			friend class ActorBase;

			/** Gives the command the program, colour and palette of the current type, coming from `previous`. */
			void ApplyRendererType(RendererType previous);
			/** Red and green the texel size, blue 1 and alpha the ramp: the outline and frozen effects' parameters. */
			void RefreshEffectColor();
			/** The anchor that keeps the hotspot at the node's position for the frame shown. */
			void UpdateAnchor();
			/** Advances the clock by `timeMult` frames and picks the frame. */
			void AdvanceAnimation(float timeMult);

			bool _isFlippedX;
			bool _isFlippedY;
			/** The trim offsets of the frame shown; 0 without a frame table. */
			Vorn::Vector2i _frameTrim;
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
		/** The bits a state record carries. */
		static constexpr ActorState SnapshotStateMask = ActorState(0x0FC71E00);

		ActorBase();

		/** Releases the transition callback without running it. */
		virtual ~ActorBase();

		ActorBase(const ActorBase&) = delete;
		ActorBase& operator=(const ActorBase&) = delete;

		/** Called by the collision pass for a contact with `other`; true when handled (the other is then not asked). */
		virtual bool OnHandleCollision(ActorBase* other);
		/** Whether homing shots and explosives (`attacker`) aim at this actor. */
		virtual bool IsWeaponTarget(ActorBase* attacker);
		/** Copies the position into the renderer in whole pixels, repairing an invalid one first. */
		virtual void UpdateRenderPosition();
		/** The class's own activation: metadata, health, state bits, first animation. */
		virtual bool OnActivated(const ActorActivationDetails& details);
		/** Whether the level may remove the actor when no player is near. */
		virtual bool CanBeDeactivated();
		/** Made for an event: only such actors are written into the level's saved state. */
		virtual bool IsCreatedByEvent();
		/** Writes the base state record; a class appends its own fields after it. */
		virtual void OnSerialize(Haxel::IO::Stream& dest);
		/** Reads and applies exactly what OnSerialize() wrote. */
		virtual void OnDeserialize(Haxel::IO::Stream& src);
		/** An owner took this actor as an attached object. */
		virtual void OnAttached(ActorBase* owner);
		/** The owner released this actor. */
		virtual void OnDetached(ActorBase* owner);
		/** Health dropped but stays above 0. */
		virtual void OnHealthChanged(ActorBase* collider);
		/** Health reached 0: by default the event tile is emptied and the actor destroyed. */
		virtual bool OnPerish(ActorBase* collider);
		/** The standard update: the movement step, the hitbox, the freeze countdown. */
		virtual void OnUpdate(float timeMult);
		/** The hitbox from the metadata's bounding box or the frame's size. */
		virtual void OnUpdateHitbox();
		/** True when the class drew itself, so that the renderer draws nothing. */
		virtual bool OnDraw(Vorn::RenderQueue& queue);
		/** Appends every light the actor emits this frame. */
		virtual void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights);
		/** Appends only the actor's own main light. */
		virtual void OnEmitPrimaryLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights);
		virtual bool IsCollectible();
		/** The movement step landed on something. */
		virtual void OnHitFloor(float timeMult);
		/** The movement step hit something above. */
		virtual void OnHitCeiling(float timeMult);
		/** The movement step hit something sideways. */
		virtual void OnHitWall(float timeMult);
		/** The gravity the actor falls or rises with. */
		virtual float GetEffectiveGravity(bool rising, float gravity);
		/** An event another actor broadcast through the level. */
		virtual void OnTriggeredEvent(EventType eventType, const std::uint8_t* eventParams);
		/** The scale of the ice shards the actor leaves. */
		virtual float GetIceShrapnelScale();
		/** Called after every animation refresh; no class uses it. */
		virtual void ReservedHook();
		/** The animation shown ended (a play-once one) or wrapped (a looping one): ends a running transition. */
		virtual void OnAnimationFinished();
		/** A remote call of this actor that the multiplayer level read. */
		virtual void OnRpcReceived(Haxel::IO::Stream& src);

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
		bool IsFacingLeft() const noexcept
		{
			return GetState(ActorState::FacingLeft);
		}
		/** Sets or clears FacingLeft and mirrors the renderer when it changes. */
		void SetFacingLeft(bool value);
		void FaceLeft()
		{
			SetFacingLeft(true);
		}

		// Movement (ActorBase/ActorBase.Movement.cpp).

		/** One movement step: gravity, water, forces, sub-steps, slopes, walls, floors, ceilings and the unstuck search. */
		void UpdateMovement(float timeMult, Tiles::TileCollisionParams& params);
		/** Moves by (dx, dy) when the level finds the moved hitbox empty; a zero offset succeeds at once. */
		bool TryMoveByWithParams(Tiles::TileCollisionParams& params, float dx, float dy);
		/** TryMoveByWithParams() with default parameters, downward while the actor does not rise. */
		bool TryMoveBy(const Vorn::Vector2f& offset);
		/** Flag bit 0: `value` is an offset (else a target); bit 1: no test. */
		bool TryMoveTo(const Vorn::Vector2f& value, std::uint32_t flags, Tiles::TileCollisionParams& params);
		/** Moves position and hitbox without any test. */
		bool MoveBy(const Vorn::Vector2f& offset);
		/** Places the actor without any test; the hitbox follows. */
		bool SetPosition(const Vorn::Vector2f& value);
		/** Places a hitbox of `width` × `height` at the feet of the frame shown. */
		void UpdateHitbox(std::int32_t width, std::int32_t height);

		// Animation (ActorBase/ActorBase.Animation.cpp).

		/** Shows the animation of `state`; true also when it is shown already (it does not restart). */
		bool SetAnimation(AnimState state, bool startAtEnd = false);
		/** Plays the animation of `state` over the current one and runs `callback` once when it ends. */
		bool SetTransition(AnimState state, bool cancellable, Haxel::Containers::Function<void()>&& callback = {});
		bool SetUncancellableTransition(AnimState state, Haxel::Containers::Function<void()>&& callback = {});
		/** Ends a cancellable transition, running its callback. */
		void CancelTransition();
		/** Drops a running transition without running its callback. */
		void DiscardTransition();
		/** Ends any transition, then runs its callback. */
		void ForceCancelTransition();
		/** Shows `_transition`, or else `_animation`, in the renderer. */
		void RefreshAnimation(bool startAtEnd = false);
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

		// Health, freezing and debris (ActorBase/ActorBase.Health.cpp).

		/** Lowers health by `amount` (never below 0): OnHealthChanged() above 0, OnPerish() at 0; 0 does nothing. */
		void DecreaseHealth(std::int32_t amount, ActorBase* collider = nullptr);
		/** Health 0, then OnPerish(). */
		bool Perish(ActorBase* collider = nullptr);
		/** A Freezer shot freezes the actor; fire and lightning thaw it on the next update. */
		void HandleFreezeCollision(ActorBase* other);
		/** Ends freezing with ice shards and the "IceBreak" sound. */
		void BreakIce();
		/** One frame of the frozen time: drawn frozen while it lasts, BreakIce() when it runs out. True while still frozen. */
		bool CountDownFrozen(float timeMult);
		/** Debris fitting what killed the actor. */
		void CreatePerishDebris(ActorBase* collider);
		void CreateParticleDebrisOnPerish(ParticleDebrisEffect effect, const Vorn::Vector2f& speed);
		/** The standard debris, cut from the frame by the tile map. */
		void CreateParticleDebris(const Vorn::Vector2f& speed);
		/** `count` whole frames of the animation of `state` thrown up. */
		void CreateSpriteDebris(AnimState state, std::int32_t count);

		// Sounds (ActorBase/ActorBase.Sounds.cpp).

		/** A sound of the metadata heard at the listener; empty when nothing plays. */
		std::shared_ptr<Vorn::AudioBufferPlayer> PlaySfx(Haxel::Containers::StringView identifier, float gain = 1.0f, float pitch = 1.0f);
		/** A sound placed where the actor is now. */
		std::shared_ptr<Vorn::AudioBufferPlayer> PlaySfxAtPosition(Haxel::Containers::StringView identifier, float gain = 1.0f);
		/** The same with play flags (SfxLoop) and a pitch. */
		std::shared_ptr<Vorn::AudioBufferPlayer> PlaySfxAtPositionEx(Haxel::Containers::StringView identifier, std::uint32_t flags, float gain,
			float pitch);

		// Metadata.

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
		/**
			The preload of class `T` when it declares none: every path of its `Content::MetadataPaths`, whatever the
			parameters. A class whose look a parameter byte chooses, that asks for another class's files too, or
			that asks for nothing, declares its own `static void Preload(const ActorActivationDetails&)`, which
			the spawner registers instead.
		*/
		template<class T>
		static void PreloadContent(const ActorActivationDetails& details)
		{
			static_cast<void>(details);
			PreloadMetadataPaths(T::Content::MetadataPaths);
		}

		/** The current animation frame's rectangle in the level; the actor's box in the broad phase. */
		Vorn::AABBf _frameBounds;
		/** The box used for tile and solid tests while moving, placed at the feet. */
		Vorn::AABBf _hitbox;
		ILevelHandler* _level;
		/** The hotspot's place in the level. */
		Vorn::Vector2f _position;
		/** The position at the start of this frame's update. */
		Vorn::Vector2f _framePosition;
		Vorn::Vector2f _velocity;
		/** External force: x fades by `_pushDamping`, y as the lift force. */
		Vorn::Vector2f _pushForce;
		/** Internal vertical force (jumps); an upward one fades with gravity, a downward one is dropped. */
		float _liftForce;
		/** Bounce factor at walls and floors. */
		float _restitution;
		float _pushDamping;
		/** Above 0: the vertical rate of a step is not allowed below minus this. */
		float _maxRiseRate;
		float _maxVelocityY;
		float _maxVelocityX;
		/** Above 0: the limit of the horizontal rate of a step. */
		float _maxTravelRateX;
		/** Above 0: the height a falling actor may step up onto an obstacle. */
		float _fallStepUp;
		/** Frames until the next search for a free position. */
		float _unstuckCooldown;
		/** Frames the actor stays frozen. */
		float _freezeFrames;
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
		bool _transitionCancellable;
		/** The actor's node in the level's broad-phase tree; -1 while it has none. */
		std::int32_t _treeProxy;
		ActorState _state;
		/** Run once when the transition ends; released unrun when it is discarded. */
		Haxel::Containers::Function<void()> _transitionCallback;

	protected:
		/** From this magnitude on a coordinate is not trusted: the render position repairs it, a state record's is not applied. */
		static constexpr float InvalidPositionLimit = 4194304.0f;

		/** Whether `value` is a coordinate within the level's reach (false for one that is not a number). */
		static constexpr bool IsValidCoordinate(float value) noexcept
		{
			return value < InvalidPositionLimit && value > -InvalidPositionLimit;
		}

		/** Moves an actor found at an invalid position back to the last valid one, with one Error line. */
		void RestoreFromInvalidPosition();

	private:
		/** Sets Moved unless the actor has no tree leaf. */
		void MarkMoved() noexcept
		{
			if (!GetState(ActorState::NoTreeProxy)) {
				_state |= ActorState::Moved;
			}
		}
		/** One walking sub-step; false when a wall stopped it without a horizontal slide. */
		bool WalkStep(Tiles::TileCollisionParams& params, float& sx, float sy, float e, bool& hitWall);
		/** One free sub-step; false when nothing moved. */
		bool FreeStep(Tiles::TileCollisionParams& params, float& sx, float& sy, float e, float g, bool& hitFloor, bool& hitCeiling, bool& hitWall);
		/** The standard debris: the tile map cuts `frame` and throws the pieces along `speed`. */
		void CreateStandardDebris(Tiles::TileMap& tileMap, const ShownFrame& frame, const Vorn::Vector2f& speed);
		/** The search for a free position when the actor did not move this frame. */
		void TryUnstuck();
		std::shared_ptr<Vorn::AudioBufferPlayer> PlayMetadataSfx(Haxel::Containers::StringView identifier, const Vorn::Vector3f& pos,
			bool sourceRelative, std::uint32_t flags, float gain, float pitch);
	};
}
