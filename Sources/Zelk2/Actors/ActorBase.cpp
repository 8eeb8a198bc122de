// The actor's model and lifecycle: construction with its defaults, activation, the default bodies
// of the virtual operations, the end by perishing, and the metadata requests.

#include "Zelk2/Actors/ActorBase.h"

#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Events/EventMap.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/Metadata.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zelk2::Actors
{
	namespace
	{
		/** An event-map cell is 32 pixels on each side. */
		constexpr std::int32_t TileSize = 32;
	}

	// Until Initialize() runs, the actor has no level, event or metadata. It starts with a single
	// hit point, so any damage is fatal unless the class raises its health on activation.
	ActorBase::ActorBase()
		: _level(nullptr), _liftForce(0.0f), _restitution(0.0f), _pushDamping(1.5f), _maxRiseRate(0.0f), _maxVelocityY(16.0f), _maxVelocityX(16.0f),
		  _maxTravelRateX(0.0f), _fallStepUp(0.0f), _unstuckCooldown(0.0f), _freezeFrames(0.0f), _maxHitPoints(1), _hitPoints(1),
		  _activationFrame(0.0f), _eventType(EventType::Empty), _eventParams{}, _metadata(nullptr), _renderer(this), _animation(nullptr),
		  _transition(nullptr), _transitionCancellable(false), _treeProxy(-1), _state(ActorState::None)
	{
	}

	// The callback is a member: it is released, never run, with the actor.
	ActorBase::~ActorBase() = default;

	bool ActorBase::OnHandleCollision(ActorBase* other)
	{
		if (other != nullptr && GetState(ActorState::Freezable)) {
			HandleFreezeCollision(other);
		}
		// False even after a freeze, so the other actor is still asked to handle the same contact.
		return false;
	}

	bool ActorBase::IsWeaponTarget(ActorBase* attacker)
	{
		static_cast<void>(attacker);
		return false;
	}

	bool ActorBase::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		return false;
	}

	bool ActorBase::CanBeDeactivated()
	{
		return true;
	}

	bool ActorBase::IsCreatedByEvent()
	{
		return _eventType != EventType::Empty;
	}

	void ActorBase::OnAttached(ActorBase* owner)
	{
		static_cast<void>(owner);
	}

	void ActorBase::OnDetached(ActorBase* owner)
	{
		static_cast<void>(owner);
	}

	void ActorBase::OnHealthChanged(ActorBase* collider)
	{
		static_cast<void>(collider);
	}

	// Both outcomes end in the same state bits; the event map is touched only for an actor placed
	// from an event tile, so one made by a generator or by another actor leaves the map as it is.
	bool ActorBase::OnPerish(ActorBase* collider)
	{
		static_cast<void>(collider);
		Events::EventMap* eventMap = (_level != nullptr ? _level->GetEventMap() : nullptr);
		if (GetState(ActorState::FromEventTile) && eventMap != nullptr) {
			const std::int32_t tx = _eventTile.X;
			const std::int32_t ty = _eventTile.Y;
			// Rows below the map are the off-grid slots: only as many cells exist there as slots.
			bool inside = tx >= 0 && ty >= 0 && tx < eventMap->GetWidth() && ty < eventMap->GetRows();
			// The last off-grid row may be only partly filled. With a width of 100, a height of 50
			// and 130 slots, cell (29, 51) is slot 129 and passes, while (30, 51) would be slot
			// 130 and is refused.
			if (inside && ty >= eventMap->GetHeight()) {
				const std::uint64_t cell = std::uint64_t(ty - eventMap->GetHeight()) * std::uint64_t(eventMap->GetWidth()) + std::uint64_t(tx);
				inside = cell < eventMap->GetOffGridCount();
			}
			if (inside) {
				if (Events::EventMap::EventTile* tile = eventMap->GetEventTile(tx, ty); tile != nullptr && tile->Type != EventType::Empty) {
					tile->IsEventActive = 0;
				}
				// The event is gone for good: the players find nothing there when they come back.
				eventMap->WriteEventTile(tx, ty, EventType::Empty, ActorState::None, nullptr);
			}
		}
		// This only marks the actor; the object is not freed here, so the code that called can
		// still use it.
		_state |= ActorState::Destroyed | ActorState::BoxOnlyCollisions;
		return true;
	}

	bool ActorBase::OnDraw(Vorn::RenderQueue& queue)
	{
		static_cast<void>(queue);
		return false;
	}

	void ActorBase::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		static_cast<void>(lights);
	}

	void ActorBase::OnEmitPrimaryLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		// A class that overrides only OnEmitLights() reports all its lights as primary; one with
		// secondary lights has to override this method too to leave them out.
		OnEmitLights(lights);
	}

	bool ActorBase::IsCollectible()
	{
		return false;
	}

	void ActorBase::OnHitFloor(float timeMult)
	{
		static_cast<void>(timeMult);
	}

	void ActorBase::OnHitCeiling(float timeMult)
	{
		static_cast<void>(timeMult);
	}

	void ActorBase::OnHitWall(float timeMult)
	{
		static_cast<void>(timeMult);
	}

	float ActorBase::GetEffectiveGravity(bool rising, float gravity)
	{
		static_cast<void>(rising);
		return gravity;
	}

	void ActorBase::OnTriggeredEvent(EventType eventType, const std::uint8_t* eventParams)
	{
		static_cast<void>(eventType);
		static_cast<void>(eventParams);
	}

	float ActorBase::GetIceShrapnelScale()
	{
		return 1.0f;
	}

	void ActorBase::ReservedHook() {}

	void ActorBase::OnRpcReceived(Haxel::IO::Stream& src)
	{
		static_cast<void>(src);
	}

	// The order matters: everything OnActivated() may read is set before it, and whatever depends
	// on the position it leaves behind is computed after it.
	bool ActorBase::Initialize(const ActorActivationDetails& details)
	{
		// The default bits go in before OnActivated(), so a class opts out of gravity or freezing
		// by clearing them there.
		_state |= details.ExtraState | DefaultState;
		_level = details.Level;
		_position = Vorn::Vector2f(float(details.Position.X), float(details.Position.Y));
		_framePosition = _position;

		// Division rounds towards zero: an actor at (-1, -1) came from cell (0, 0).
		_eventTile = Vorn::Vector2i(details.Position.X / TileSize, details.Position.Y / TileSize);
		// An off-grid event has its cell in a row below the map, which dividing a position inside
		// the map cannot yield, so the map is asked. OnPerish() later empties the cell stored
		// here.
		if (HasAny(details.ExtraState, ActorState::FromEventTile | ActorState::FromGenerator) && _level != nullptr) {
			Events::EventMap* eventMap = _level->GetEventMap();
			if (eventMap != nullptr && eventMap->GetOffGridCount() > 0) {
				_eventTile = eventMap->GetOriginTile(Vorn::Vector2i(details.Position.X, details.Position.Y), details.EventType);
			}
		}

		_activationFrame = (_level != nullptr ? _level->GetElapsedFrames() : 0.0f);
		_activationPos = details.Position;
		_eventType = details.EventType;
		// The bytes are copied because the source is valid only during this call; without them the
		// array keeps the zeros from construction.
		if (_eventType != EventType::Empty && details.EventParams != nullptr) {
			std::memcpy(_eventParams, details.EventParams, EventParameterSize);
		}

		_renderer.SetLayer(std::uint16_t(details.Position.Z));
		const bool result = OnActivated(details);
		// OnActivated() may have moved the actor; taking the position again keeps that shift from
		// counting as motion.
		_framePosition = _position;
		_renderer.SetPosition(std::round(_position.X), std::round(_position.Y));
		OnUpdateHitbox();
		// Set whatever OnActivated() returned, and not yet visible inside it.
		_state |= ActorState::Activated;
		return result;
	}

	void ActorBase::SetFacingLeft(bool value)
	{
		// The bit and the mirroring change together here; setting FacingLeft through SetState()
		// alone would leave the sprite unmirrored.
		if (value == GetState(ActorState::FacingLeft)) {
			return;
		}
		SetState(ActorState::FacingLeft, value);
		_renderer.SetFlippedX(value);
	}

	void ActorBase::RequestMetadata(Haxel::Containers::StringView path)
	{
		// The actor does not own this pointer: a second request just replaces it, and the
		// destructor leaves it alone.
		_metadata = PreloadMetadata(path);
	}

	Resources::Metadata* ActorBase::PreloadMetadata(Haxel::Containers::StringView path)
	{
		return ContentResolver::Get().RequestMetadata(path, false);
	}

	void ActorBase::PreloadMetadataPaths(Haxel::Containers::ArrayView<const Haxel::Containers::StringView> paths)
	{
		for (Haxel::Containers::StringView path : paths) {
			PreloadMetadata(path);
		}
	}

	Haxel::Containers::StringView ActorBase::FindKindMetadata(Haxel::Containers::ArrayView<const KindMetadata> table, std::uint8_t kind,
		Haxel::Containers::StringView fallback)
	{
		// The first matching row wins if a kind is listed twice.
		for (const KindMetadata& entry : table) {
			if (entry.Kind == kind) {
				return entry.Path;
			}
		}
		return fallback;
	}

	void ActorBase::PreloadKindMetadata(const ActorActivationDetails& details, std::int32_t byte, Haxel::Containers::ArrayView<const KindMetadata> table,
		Haxel::Containers::StringView fallback)
	{
		// Without parameters no kind is known, so not even the fallback is requested.
		if (details.EventParams == nullptr) {
			return;
		}
		// The byte index must lie between 0 and 15 and is not checked here.
		const Haxel::Containers::StringView path = FindKindMetadata(table, details.EventParams[byte], fallback);
		if (!path.empty()) {
			PreloadMetadata(path);
		}
	}
}
