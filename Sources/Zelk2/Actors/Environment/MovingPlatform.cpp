/*
 * Moves a platform at the end of a chain around a fixed origin, carrying or hurting the players it
 * meets. OnActivated sets the phase from the level clock; OnUpdate advances it, and PlaceChain
 * turns it into places for the platform and its links and then rebuilds the hitbox. The distance
 * moved since `_lastPos` goes to UpdateRiders, which shifts the riders and decides the Solid
 * state, so `_lastPos` must be stored before PlaceChain runs. A spike ball skips the riders and
 * only hurts. OnDraw uses the link places already worked out.
 */
#include "Zelk2/Actors/Environment/MovingPlatform.h"

#include "Shared/IO/Stream.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Weapons/ShotBase.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Zelk2::Actors::Environment
{
	namespace
	{

		/** How the standard hitbox becomes the kind's standing surface: left, top and right grow, the bottom lies below the new top. */
		struct BoxChange
		{
			std::int32_t Kind;
			float Left, Top, Right, Height;
		};
		constexpr BoxChange BoxChanges[] = {
			{1, 10.0f, 14.0f, 10.0f, 16.0f},
			{4, 18.0f, 2.0f, 18.0f, 16.0f},
			{5, 14.0f, 16.0f, 14.0f, 16.0f},
			{6, 16.0f, 30.0f, 16.0f, 20.0f},
		};
		constexpr BoxChange DefaultBoxChange = {0, 8.0f, 10.0f, 8.0f, 16.0f};
		/** The spike ball's box grows 8 pixels on every side. */
		constexpr float SpikeBallGrowth = 8.0f;

		constexpr float SpeedUnit = 0.0072f;
		constexpr float Pi = std::numbers::pi_v<float>;
		constexpr float TwoPi = 2.0f * Pi;
		constexpr std::int32_t SpikeBallHealth = 8;
		/** With more links than this, the inner ones trail behind the platform. */
		constexpr std::int32_t TrailingLinks = 4;
		constexpr float TrailFactor = 4.0f;
		constexpr std::int32_t LinkLayersBelow = 2;
		/** The standing zone reaches this far above the hitbox; a rider stays while within 4 more. */
		constexpr float ZoneLift = 4.0f;
		constexpr float RiderSlack = 4.0f;
		constexpr float RiderLift = 0.5f;
		constexpr std::int32_t RiderTries = 8;
		constexpr std::int32_t Damage = 1;
		constexpr float DamagePush = 2.0f;
		/** The spike platform hurts players rising into this box below its spikes. */
		constexpr float SpikeZoneTop = 36.0f;
		constexpr float SpikeZoneBottom = 20.0f;
	}

	MovingPlatform::MovingPlatform() : _platformType(0), _speed(0.0f), _isSwing(false), _phase(0.0f) {}

	MovingPlatform::~MovingPlatform() = default;

	void MovingPlatform::Preload(const ActorActivationDetails& details)
	{
		PreloadKindMetadata(details, 0, Content::MetadataPaths, Content::FallbackPath);
	}

	bool MovingPlatform::OnActivated(const ActorActivationDetails& details)
	{
		static const std::uint8_t none[EventParameterSize] = {};
		const std::uint8_t* p = (details.EventParams != nullptr ? details.EventParams : none);
		_platformType = p[0];
		// The byte is read as signed, so the chain can turn either way: 0xFE is -2 and gives
		// -0.0144 radians a frame.
		_speed = float(std::int8_t(p[2])) * SpeedUnit;
		_isSwing = (p[4] != 0);
		// Every platform of a level stays in step with the level clock, whenever it is made.
		const float levelTime = (_level != nullptr ? _level->GetElapsedFrames() : 0.0f);
		// Byte 1 counts quarter turns. OnUpdate takes `_speed` off the phase each frame, so the
		// frames already elapsed are taken off here: byte 1 = 1 and speed 0.0072 at frame 100 give
		// 1.571 - 0.72 = 0.851.
		_phase = float(p[1]) * 0.5f * Pi - _speed * levelTime;
		_originPos = _position;
		_lastPos = _position;

		_isOneWay = true;
		// Solid starts off and is switched on by UpdateRiders once a player stands on the
		// platform.
		SetState(ActorState::Solid | ActorState::Gravity | ActorState::TileCollisions, false);

		RequestMetadata(FindKindMetadata(Content::MetadataPaths, p[0], Content::FallbackPath));
		if (_platformType == std::int32_t(Kind::SpikeBall)) {
			_hitPoints = _maxHitPoints = SpikeBallHealth;
		}
		SetAnimation(Content::PlatformAnimation);

		// The links exist on a dedicated server too: the platform's place is counted along them.
		_pieces.resize(p[3]);
		// Needs the links resized first, since the platform's own place is the one after the last
		// link.
		PlaceChain();
		// Stored again so that the jump from the origin to the end of the chain is not kept as
		// movement.
		_lastPos = _position;
		if (!ContentResolver::Get().IsHeadless()) {
			for (Link& link : _pieces) {
				link.Sprite.Create();
			}
		}
		return true;
	}

	float MovingPlatform::GetChainAngle(std::int32_t index) const noexcept
	{
		const std::int32_t links = std::int32_t(_pieces.size());
		if (_isSwing) {
			// The angle stays between 0 and pi, the lower half of the circle: phase 0 hangs
			// straight down at pi / 2, and phase pi / 2 reaches pi, level with the origin on the
			// left.
			return std::sin(_phase) * 0.5f * Pi + 0.5f * Pi;
		}
		if (links > TrailingLinks && index > 0 && index < links) {
			// The shift is largest in mid-chain and gone at the last link, so the chain meets the
			// platform in line. With 8 links, index 3 is shifted by 4 times the speed and index 7
			// by nothing.
			return _phase - std::sin(float(index + 1) * Pi / float(links)) * _speed * TrailFactor;
		}
		return _phase;
	}

	Vorn::Vector2f MovingPlatform::GetChainPosition(std::int32_t index) const noexcept
	{
		const float angle = GetChainAngle(index);
		const float distance = float(index) * LinkSpacing;
		// Index 0 lies on the origin, and an index equal to the number of links is the platform.
		// Each place is worked out afresh from the origin, so rounding does not add up over time.
		return Vorn::Vector2f(std::round(_originPos.X + distance * std::cos(angle)), std::round(_originPos.Y + distance * std::sin(angle)));
	}

	void MovingPlatform::PlaceChain()
	{
		const std::int32_t links = std::int32_t(_pieces.size());
		SetPosition(GetChainPosition(links));
		for (std::int32_t i = 0; i < links; i++) {
			_pieces[i].Position = GetChainPosition(i);
		}
		OnUpdateHitbox();
	}

	void MovingPlatform::OnUpdateHitbox()
	{
		// The base builds the standard box anew, so the growth below does not pile up from call to
		// call.
		ActorBase::OnUpdateHitbox();
		if (_platformType == std::int32_t(Kind::SpikeBall)) {
			_hitbox.L -= SpikeBallGrowth;
			_hitbox.T -= SpikeBallGrowth;
			_hitbox.R += SpikeBallGrowth;
			_hitbox.B += SpikeBallGrowth;
			return;
		}
		BoxChange change = DefaultBoxChange;
		for (const BoxChange& row : BoxChanges) {
			if (row.Kind == _platformType) {
				change = row;
			}
		}
		_hitbox.L -= change.Left;
		_hitbox.T -= change.Top;
		_hitbox.R += change.Right;
		// Measured from the raised top, whatever the old bottom was: for kind 6 a standard top of
		// 100 becomes 70 and the bottom 90.
		_hitbox.B = _hitbox.T + change.Height;
	}

	void MovingPlatform::OnUpdate(float timeMult)
	{
		// A frozen platform stands still and shows its ice until it breaks.
		bool frozen = false;
		if (_freezeFrames > 0.0f) {
			_freezeFrames -= timeMult;
			if (_freezeFrames > 0.0f) {
				_renderer.SetRendererType(RendererType::FrozenMask);
				frozen = true;
			} else {
				// `frozen` stays false here, so the platform moves again in the same update that
				// breaks the ice.
				BreakIce();
			}
		}
		_lastPos = _position;
		if (!frozen) {
			_phase -= timeMult * _speed;
			// Adding a whole turn leaves sine and cosine as they were and keeps the float small. A
			// platform made late in a level can start many turns out; it comes back by one turn
			// per update.
			if (_speed > 0.0f && _phase < -TwoPi) {
				_phase += TwoPi;
			} else if (_speed < 0.0f && _phase > TwoPi) {
				_phase -= TwoPi;
			}
			PlaceChain();
		} else {
			OnUpdateHitbox();
		}
		if (_level == nullptr) {
			return;
		}

		// Both are 0 for a frozen platform, so its riders are still checked but not shifted.
		const float dx = _position.X - _lastPos.X;
		const float dy = _position.Y - _lastPos.Y;
		if (_platformType == std::int32_t(Kind::SpikeBall)) {
			Vorn::AABBf zone = _hitbox;
			zone.T -= ZoneLift;
			HurtPlayersIn(zone, false);
			return;
		}
		UpdateRiders(timeMult, dx, dy);
		if (_platformType == std::int32_t(Kind::Spike)) {
			HurtPlayersIn(Vorn::AABBf(_hitbox.L, _hitbox.T + SpikeZoneTop, _hitbox.R, _hitbox.B + SpikeZoneBottom), true);
		}
	}

	// Expects `_level` to be set, which OnUpdate checks first. `dx` and `dy` are the platform's
	// movement in this update.
	void MovingPlatform::UpdateRiders(float timeMult, float dx, float dy)
	{
		Vorn::AABBf zone = _hitbox;
		zone.T -= ZoneLift;
		// The Solid bit is decided once every player was looked at, so that it does not depend on their order.
		bool anyStands = false;
		bool anyLeft = false;
		for (Player* player : _level->GetPlayers()) {
			if (player == nullptr) {
				continue;
			}
			const Vorn::AABBf& box = player->_hitbox;
			if (player->_carryingObject == this) {
				// Staying is easier than landing, so small movements do not throw a rider off.
				// With the hitbox top at 100 the zone starts at 96: a newcomer's box must reach
				// down to 96, a rider's only to 92. A rider whose gravity is switched off is let
				// go as well.
				const bool stays = box.R >= zone.L && box.B >= zone.T - RiderSlack && zone.R >= box.L && zone.B >= box.T &&
								   player->GetState(ActorState::Gravity);
				if (!stays) {
					SetCarrier(*player, nullptr);
					anyLeft = true;
					continue;
				}
				anyStands = true;
				Tiles::TileCollisionParams params;
				params.Downwards = (player->_velocity.Y >= 0.0f);
				Vorn::Vector2f target = player->_position + Vorn::Vector2f(dx, dy);
				bool moved = false;
				// Each failed try raises the target by half a pixel at a normal step, so the last
				// of the 8 aims 3.5 pixels higher. This gets a rider over small obstacles before
				// the fallback gives up the sideways part.
				for (std::int32_t i = 0; i < RiderTries && !moved; i++) {
					moved = player->TryMoveTo(target, 0, params);
					target.Y -= RiderLift * timeMult;
				}
				if (!moved) {
					player->TryMoveBy(Vorn::Vector2f(0.0f, dy));
				}
				// A player who has another carrier after the move is left to it.
				if (player->_carryingObject == this || player->_carryingObject == nullptr) {
					SetCarrier(*player, this);
					player->_canDoubleJump = true;
				}
				continue;
			}
			// The player must not be rising faster than the platform. At a normal step with dy =
			// -2, a player moving at -1 can land, while one at -3 passes through.
			const bool lands = box.R >= zone.L && box.B >= zone.T && zone.R >= box.L && zone.B >= box.T && player->_velocity.Y >= timeMult * dy &&
							   !player->_inWater && player->_activeModifier == Player::Modifier::None;
			if (lands) {
				anyStands = true;
				// A player carried by something else still counts as standing here, but keeps that
				// carrier.
				if (player->_carryingObject == nullptr) {
					SetCarrier(*player, this);
					player->_canDoubleJump = true;
				}
			}
		}
		// One rider leaving does not clear Solid while another stands, and with nobody standing or
		// leaving the bit stays as it was.
		if (anyStands) {
			SetState(ActorState::Solid, true);
		} else if (anyLeft) {
			SetState(ActorState::Solid, false);
		}
	}

	void MovingPlatform::HurtPlayersIn(const Vorn::AABBf& box, bool risingOnly)
	{
		_level->ForEachPlayerInBox(box, [risingOnly](ActorBase* actor) {
			if (Player* player = actor->As<Player>(); player != nullptr && (!risingOnly || player->_velocity.Y < 0.0f)) {
				player->TakeDamage(Damage, DamagePush);
			}
			return true;
		});
	}

	bool MovingPlatform::OnHandleCollision(ActorBase* other)
	{
		if (other == nullptr) {
			return false;
		}
		// A ball already at 0 health takes no further hits and does not use up the shot.
		if (_platformType == std::int32_t(Kind::SpikeBall) && _hitPoints > 0) {
			if (Weapons::ShotBase* shot = other->As<Weapons::ShotBase>(); shot != nullptr && shot->_strength > 0) {
				DecreaseHealth(shot->_strength, shot);
				shot->Perish();
				return true;
			}
		}
		if (GetState(ActorState::Freezable)) {
			HandleFreezeCollision(other);
		}
		return false;
	}

	bool MovingPlatform::OnPerish(ActorBase* collider)
	{
		CreateParticleDebris(Vorn::Vector2f(0.0f, 0.0f));
		return SolidObjectBase::OnPerish(collider);
	}

	bool MovingPlatform::OnDraw(Vorn::RenderQueue& queue)
	{
		if (_pieces.empty() || _metadata == nullptr) {
			return false;
		}
		const Resources::AnimationEntry* links = _metadata->FindAnimation(Content::LinkAnimation);
		// A frame count of 0 must not get past this test, since the loop divides by it: with 3
		// frames the links show 0, 1, 2, 0 and so on.
		if (links == nullptr || links->Graphics == nullptr || links->FrameCount <= 0) {
			return false;
		}
		const Resources::GenericGraphicResource& graphics = *links->Graphics;
		const std::uint16_t layer = std::uint16_t(std::max(std::int32_t(_renderer.GetLayer()) - LinkLayersBelow, 0));
		for (std::int32_t i = 0; i < std::int32_t(_pieces.size()); i++) {
			PieceSprite::Placement placement;
			placement.Source = graphics.GetFrameRect(links->FrameOffset + i % links->FrameCount);
			placement.Size = Vorn::Vector2f(float(placement.Source.W), float(placement.Source.H));
			placement.Position = _pieces[i].Position;
			placement.Layer = layer;
			placement.PaletteOffset = links->PaletteOffset;
			_pieces[i].Sprite.Draw(queue, graphics, placement);
		}
		return false;
	}

	void MovingPlatform::OnSerialize(Haxel::IO::Stream& dest)
	{
		SolidObjectBase::OnSerialize(dest);
		dest.WriteValue<float>(_phase);
	}

	void MovingPlatform::OnDeserialize(Haxel::IO::Stream& src)
	{
		SolidObjectBase::OnDeserialize(src);
		// fmod keeps the sign, so 7.0 becomes about 0.717 and -7.0 about -0.717, while infinities
		// and NaN become 0.
		const float phase = src.ReadValue<float>();
		// A phase from elsewhere that is not a number, or lies far outside a turn, would move the
		// platform to nowhere: it is brought back into one turn.
		_phase = (std::isfinite(phase) ? std::fmod(phase, TwoPi) : 0.0f);
		// Riders are judged afresh by the next UpdateRiders.
		SetState(ActorState::Solid, false);
		_lastPos = _position;
		// Only the links are placed from the restored phase here; the platform itself follows it
		// at the next PlaceChain.
		for (std::int32_t i = 0; i < std::int32_t(_pieces.size()); i++) {
			_pieces[i].Position = GetChainPosition(i);
		}
	}
}
