#include "Zelk2/Actors/Solid/BirdCage.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Stream.h"
#include "Zelk2/Actors/Environment/Bird.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Solid/PowerUpMonitor.h"
#include "Zelk2/Actors/Weapons/ShotBase.h"
#include "Zelk2/Actors/Weapons/TNT.h"
#include "Zelk2/Events/EventMap.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <algorithm>

namespace Zelk2::Actors::Solid
{
	namespace
	{
		constexpr std::int32_t LayerBelow = 16;
		/** Where the cage bursts: three puffs of pieces around it and a larger one below its middle. */
		struct Burst
		{
			std::int32_t X, Y, Type, LayerAbove;
		};
		constexpr Burst Bursts[] = {{-12, -6, 6, 90}, {-8, 28, 6, 90}, {12, 10, 6, 90}, {0, 12, 9, 110}};

		Player* asPlayer(const std::shared_ptr<ActorBase>& actor) noexcept
		{
			return (actor != nullptr ? actor->As<Player>() : nullptr);
		}

		/** A coordinate truncated to whole pixels, kept inside the int32 range (0 for one that is not a number). */
		std::int32_t wholePixels(float value) noexcept
		{
			constexpr float limit = 2147483520.0f;
			return (value == value ? std::int32_t(std::clamp(value, -limit, limit)) : 0);
		}
	}

	BirdCage::BirdCage() : _birdType(0), _isOpen(false) {}

	BirdCage::~BirdCage() = default;

	void BirdCage::Preload(const ActorActivationDetails& details)
	{
		PreloadKindMetadata(details, 0, Content::MetadataPaths, {});
		PreloadKindMetadata(details, 0, Environment::Bird::Content::MetadataPaths, {});
	}

	bool BirdCage::OnActivated(const ActorActivationDetails& details)
	{
		static const std::uint8_t none[EventParameterSize] = {};
		const std::uint8_t* p = (details.EventParams != nullptr ? details.EventParams : none);
		_renderer.SetLayer(std::uint16_t(std::max(std::int32_t(_renderer.GetLayer()) - LayerBelow, 0)));
		_birdType = p[0];
		_isOpen = (p[1] != 0);
		SetState(ActorState::Solid | ActorState::BlockedBySolids, !_isOpen);
		const Haxel::Containers::StringView path = FindKindMetadata(Content::MetadataPaths, _birdType, {});
		if (!path.empty()) {
			RequestMetadata(path);
		}
		SetAnimation(_isOpen ? Content::Open : Content::Closed);
		return true;
	}

	bool BirdCage::OnHandleCollision(ActorBase* other)
	{
		if (other == nullptr) {
			return false;
		}
		if (!_isOpen) {
			if (Weapons::ShotBase* shot = other->As<Weapons::ShotBase>()) {
				if (Player* owner = asPlayer(shot->_owner); owner != nullptr && shot->_strength > 0 && TryOpen(*owner)) {
					shot->DecreaseHealth(1);
					return true;
				}
			} else if (Weapons::TNT* charge = other->As<Weapons::TNT>()) {
				if (Player* owner = asPlayer(charge->_owner); owner != nullptr && TryOpen(*owner)) {
					return true;
				}
			} else if (Player* player = other->As<Player>(); player != nullptr && player->IsInDamagingState() && TryOpen(*player)) {
				return true;
			}
		}
		if (GetState(ActorState::Freezable)) {
			HandleFreezeCollision(other);
		}
		return false;
	}

	bool BirdCage::TryOpen(Player& player)
	{
		if (player._bird != nullptr || !player.SpawnBird(_birdType, _position)) {
			return false;
		}
		_isOpen = true;
		ShowOpen();
		PlaySfxAtPosition(Content::Break, 1.0f);
		if (_level != nullptr) {
			const std::int32_t x = wholePixels(_position.X);
			const std::int32_t y = wholePixels(_position.Y);
			const std::int32_t layer = std::int32_t(_renderer.GetLayer());
			for (const Burst& burst : Bursts) {
				Explosion::CreateDefault(_level, Vorn::Vector3i(x + burst.X, y + burst.Y, layer + burst.LayerAbove), burst.Type);
			}
			// The tile spawns the cage open from now on: leaving and coming back finds it so.
			if (Events::EventMap* events = _level->GetEventMap()) {
				const std::uint8_t params[EventParameterSize] = {_birdType, 1};
				events->WriteEventTile(_eventTile.X, _eventTile.Y, EventType::BirdCage, ActorState::None, params);
			}
		}
		return true;
	}

	void BirdCage::ShowOpen()
	{
		SetState(ActorState::Solid | ActorState::BlockedBySolids, false);
		SetAnimation(Content::Open);
	}

	bool BirdCage::IsWeaponTarget(ActorBase* attacker)
	{
		return PowerUpMonitor::IsWeaponTarget(*this, attacker);
	}

	void BirdCage::OnSerialize(Haxel::IO::Stream& dest)
	{
		ActorBase::OnSerialize(dest);
		dest.WriteValue<std::uint8_t>(_isOpen ? 1 : 0);
	}

	void BirdCage::OnDeserialize(Haxel::IO::Stream& src)
	{
		ActorBase::OnDeserialize(src);
		const std::uint8_t open = src.ReadValue<std::uint8_t>();
		if (open > 1) {
			LOGW("The state of a bird cage says {} for whether it is open, which is neither 0 nor 1; it was left as it was", unsigned(open));
		} else if (open != 0) {
			// Opened without a bird, a sound or a burst: that happened when the record was made.
			_isOpen = true;
		}
		// Its solidity and look follow whether it is open, whatever the record's state bits and animation say:
		// a record never closes a cage opened here.
		if (_isOpen) {
			ShowOpen();
		} else {
			SetState(ActorState::Solid | ActorState::BlockedBySolids, true);
			SetAnimation(Content::Closed);
		}
	}
}
