/*
 * Runs a ring of gems as a single pick-up with two phases, split by _collected. Activation sizes
 * _gems from the event bytes; until the ring is taken, each update places the gems on a pulsing
 * circle and advances _angle. OnCollect pays out everything at once and flips the phase, after
 * which updates drive the gems outwards on _collectedTime until the ring perishes. OnDraw only
 * reads the positions, rotations and scales that PlaceGems left behind. Gem placement is not
 * streamed, because it follows from the angle and the time.
 */
#include "Zelk2/Actors/Collectibles/GemRing.h"

#include "Shared/IO/Stream.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/Metadata.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Zelk2::Actors::Collectibles
{
	namespace
	{
		constexpr std::uint8_t RedGem = 0;

		constexpr std::int32_t DefaultGemCount = 8;
		constexpr float SpeedUnit = 0.00625f;
		constexpr float DefaultSpeed = 0.05f;
		constexpr float TwoPi = 2.0f * std::numbers::pi_v<float>;
		constexpr float HalfPi = 0.5f * std::numbers::pi_v<float>;
		/** The turning ring's radius pulses between 24 and 40 pixels. */
		constexpr float PulseRate = 1.1f;
		constexpr float PulseCentre = 4.0f;
		constexpr float RadiusUnit = 8.0f;
		/** Flying apart: the radius grows from 32 pixels, the gems grow, the ring spins three times faster. */
		constexpr float FlyRadius = 32.0f;
		constexpr float FlyRadiusGrowth = 3.6f;
		constexpr float FlySpinGrowth = 0.001f;
		constexpr float FlyScaleGrowth = 0.02f;
		constexpr float FlySpin = 3.0f;
		constexpr float GemScale = 0.8f;
		constexpr float GemAlpha = 0.7f;
		constexpr std::int32_t GemLayersBelow = 2;
		constexpr float HitboxSize = 40.0f;
	}

	GemRing::GemRing() : _rotationSpeed(0.0f), _angle(0.0f), _collected(false), _collectedTime(0.0f) {}

	GemRing::~GemRing() = default;

	bool GemRing::OnActivated(const ActorActivationDetails& details)
	{
		// The common pick-up set-up first; the ring's own answer stands.
		static_cast<void>(CollectibleBase::OnActivated(details));
		// Stands in for missing parameters, so that the zero checks below pick the defaults.
		static const std::uint8_t none[EventParameterSize] = {};
		const std::uint8_t* p = (details.EventParams != nullptr ? details.EventParams : none);
		const std::int32_t count = (p[0] != 0 ? p[0] : DefaultGemCount);
		SetState(ActorState::BoxOnlyCollisions, true);
		// The ring turns in place: it does not bob as other pick-ups do.
		_floating = false;
		// A parameter of 8 gives 8 * 0.00625 = 0.05 radians per frame, the same as the default for
		// 0.
		_rotationSpeed = (p[1] != 0 ? float(p[1]) * SpeedUnit : DefaultSpeed);
		RequestMetadata(Content::MetadataPaths[0]);

		// The gems exist everywhere, so that a dedicated server gives as many as its clients show.
		const bool drawn = !ContentResolver::Get().IsHeadless();
		_gems.resize(std::size_t(count));
		for (GemEntry& gem : _gems) {
			gem.Position = Vorn::Vector2f(0.0f, 0.0f);
			if (drawn) {
				gem.Sprite.Create();
			}
		}
		OnUpdateHitbox();
		return true;
	}

	void GemRing::OnUpdateHitbox()
	{
		const float half = HitboxSize * 0.5f;
		_hitbox = Vorn::AABBf(_position.X - half, _position.Y - half, _position.X + half, _position.Y + half);
	}

	// Works out each gem's place from _angle and _collectedTime alone, but adds to Scale, so it
	// must run once per update. The gems are spaced evenly: with 8 of them, neighbours stand a
	// quarter of pi apart.
	void GemRing::PlaceGems(float timeMult)
	{
		// At least 1, so that the division below holds for a ring without gems.
		const float n = float(std::max<std::size_t>(_gems.size(), 1));
		const float spin = (_collected ? (1.0f + FlySpinGrowth * _collectedTime) * _angle : _angle);
		// While turning, the sine plus 4 runs from 3 to 5, hence 24 to 40 pixels. Once taken, the
		// radius is 32 at time 0 and 32 + 3.6 * 50 = 212 after 50 frames.
		const float radius = (_collected ? FlyRadius + FlyRadiusGrowth * _collectedTime : (std::sin(PulseRate * _angle) + PulseCentre) * RadiusUnit);
		for (std::size_t i = 0; i < _gems.size(); i++) {
			GemEntry& gem = _gems[i];
			const float a = spin + float(i) * TwoPi / n;
			gem.Position = _position + Vorn::Vector2f(std::cos(a), std::sin(a)) * radius;
			// A quarter turn past the gem's own angle lays it along the circle's tangent.
			gem.Rotation = a + HalfPi;
			if (_collected) {
				gem.Scale += FlyScaleGrowth * timeMult;
			}
		}
	}

	void GemRing::OnUpdate(float timeMult)
	{
		OnUpdateHitbox();
		if (!_collected) {
			PlaceGems(timeMult);
			_angle += _rotationSpeed * timeMult;
			return;
		}
		// Tested before the time advances, so the gems are still placed at exactly 100 frames and
		// the ring goes on the first update beyond that.
		if (_collectedTime > FlyApartFrames) {
			Perish();
			return;
		}
		PlaceGems(timeMult);
		_collectedTime += timeMult;
		_angle += FlySpin * _rotationSpeed * timeMult;
	}

	// Does not call the base class's OnCollect: the ring has to live on to fly apart, and OnUpdate
	// ends it. The _collected check keeps a second touch from paying again.
	void GemRing::OnCollect(Player* player)
	{
		if (_collected || player == nullptr) {
			return;
		}
		SetState(ActorState::ActorCollisions, false);
		_collected = true;
		player->AddGems(RedGem, std::int32_t(_gems.size()));
		player->AddScore(RingScore);
	}

	bool GemRing::OnDraw(Vorn::RenderQueue& queue)
	{
		if (_gems.empty() || _metadata == nullptr) {
			return true;
		}
		const Resources::AnimationEntry* animation = _metadata->FindAnimation(Content::RedGemAnimation);
		if (animation == nullptr || animation->Graphics == nullptr || animation->FrameCount <= 0) {
			return true;
		}
		const Resources::GenericGraphicResource& graphics = *animation->Graphics;
		// Clamped at 0 before the cast, since a renderer layer of 1 would give -1 and wrap to
		// 65535.
		const std::uint16_t layer = std::uint16_t(std::max(std::int32_t(_renderer.GetLayer()) - GemLayersBelow, 0));
		for (std::size_t i = 0; i < _gems.size(); i++) {
			GemEntry& gem = _gems[i];
			Environment::PieceSprite::Placement placement;
			// Neighbouring gems start on successive frames, wrapping round: with 4 frames, gem 5
			// shows frame 1.
			placement.Source = graphics.GetFrameRect(animation->FrameOffset + std::int32_t(i % std::size_t(animation->FrameCount)));
			placement.Size = Vorn::Vector2f(float(placement.Source.W), float(placement.Source.H)) * gem.Scale;
			placement.Position = gem.Position;
			placement.Angle = gem.Rotation;
			placement.Centred = false;
			placement.Layer = layer;
			placement.PaletteOffset = animation->PaletteOffset;
			placement.Alpha = GemAlpha;
			gem.Sprite.Draw(queue, graphics, placement);
		}
		return true;
	}

	void GemRing::OnSerialize(Haxel::IO::Stream& dest)
	{
		CollectibleBase::OnSerialize(dest);
		dest.WriteValue<float>(_angle);
		dest.WriteValue<std::uint8_t>(_collected ? 1 : 0);
		dest.WriteValue<float>(_collectedTime);
	}

	void GemRing::OnDeserialize(Haxel::IO::Stream& src)
	{
		CollectibleBase::OnDeserialize(src);
		const float angle = src.ReadValue<float>();
		const bool collected = (src.ReadValue<std::uint8_t>() != 0);
		const float collectedTime = src.ReadValue<float>();
		// Values from elsewhere that are not numbers would place the gems nowhere: they start over.
		_angle = (std::isfinite(angle) ? angle : 0.0f);
		// The upper bound of 101 lies just past the limit, so a longer stored time still makes the
		// next update remove the ring.
		_collectedTime = (std::isfinite(collectedTime) ? std::clamp(collectedTime, 0.0f, FlyApartFrames + 1.0f) : 0.0f);
		if (collected) {
			_collected = true;
			SetState(ActorState::ActorCollisions, false);
			for (GemEntry& gem : _gems) {
				// Scale is not in the record, so it is rebuilt from the time: 50 frames give 0.8 +
				// 0.02 * 50 = 1.8, what PlaceGems would have added up to.
				gem.Scale = GemScale + FlyScaleGrowth * _collectedTime;
			}
		}
	}
}
