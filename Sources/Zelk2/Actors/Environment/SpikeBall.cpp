/*
 * Turns or swings a ball on a chain in depth around a fixed anchor: the sine of the chain angle
 * moves the pieces up and down, the cosine sets their scale. OnActivated fixes the anchor, speed
 * and number of links; after that OnUpdate advances _phase, and the places and scales are worked
 * out afresh from it, so rounding does not add up. Links have the indices 0 to n - 1 and the ball
 * has n. The scale also decides the layer, the shade and whether the ball hurts.
 */
#include "Zelk2/Actors/Environment/SpikeBall.h"

#include "Shared/IO/Stream.h"
#include "Vorn/Primitives/Colorf.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/Metadata.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Zelk2::Actors::Environment
{
	namespace
	{
		constexpr float SpeedUnit = 0.0072f;
		constexpr float Pi = std::numbers::pi_v<float>;
		constexpr float TwoPi = 2.0f * Pi;
		/** With more links than this the middle of the chain trails behind the ball. */
		constexpr std::int32_t StraightLinks = 4;
		constexpr float TrailFactor = 4.0f;
		/** How much nearer or farther the end of the chain comes at most. */
		constexpr float DepthRange = 0.4f;
		/** It hurts only this close to the plane of the level. */
		constexpr float PlaneTolerance = 0.06f;
		constexpr float LayersPerScale = 20.0f;
		/** The hitbox is this much smaller than the frame on every side. */
		constexpr float HitboxInset = 8.0f;
	}

	SpikeBall::SpikeBall() : _shaded(false), _angularSpeed(0.0f), _swinging(false), _phase(0.0f), _baseLayer(0) {}

	SpikeBall::~SpikeBall() = default;

	bool SpikeBall::OnActivated(const ActorActivationDetails& details)
	{
		static const std::uint8_t none[EventParameterSize] = {};
		const std::uint8_t* p = (details.EventParams != nullptr ? details.EventParams : none);
		_shaded = (p[4] != 0);
		// The byte is signed and its sign gives the direction: 10 is 0.072 radians per frame, a
		// full turn in about 87 frames.
		_angularSpeed = float(std::int8_t(p[1])) * SpeedUnit;
		_swinging = (p[3] != 0);
		// Every spike ball of a level is where it would be had it turned since the level started.
		const float levelTime = (_level != nullptr ? _level->GetElapsedFrames() : 0.0f);
		// Byte 0 counts quarter turns. With 1, a speed of 0.072 and 100 frames elapsed, the phase
		// is 1.571 - 7.2 = -5.629.
		_phase = float(p[0]) * 0.5f * Pi - _angularSpeed * levelTime;
		_origin = _position;
		_baseLayer = details.Position.Z - LayersBelow;

		SetState(ActorState::Gravity | ActorState::TileCollisions | ActorState::Freezable, false);
		SetState(ActorState::Invulnerable, true);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Ball);

		_links.resize(p[2]);
		// Without a display the links still exist, as the chain's length is read from them; only
		// their sprites are left out.
		if (!ContentResolver::Get().IsHeadless()) {
			for (Link& link : _links) {
				link.Sprite.Create();
			}
		}
		return true;
	}

	float SpikeBall::GetChainAngle(std::int32_t index) const noexcept
	{
		const std::int32_t n = std::int32_t(_links.size());
		if (_swinging) {
			// Stays between 0 and pi, so the sine is never below 0 and the ball never rises above
			// its anchor. Phase 0 gives half pi, hanging straight down; phase half pi gives pi,
			// level with the anchor at the smallest scale.
			return 0.5f * Pi * std::sin(_phase) + 0.5f * Pi;
		}
		if (n > StraightLinks && index > 0 && index < n) {
			return _phase - std::sin(float(index + 1) * Pi / float(n)) * _angularSpeed * TrailFactor;
		}
		return _phase;
	}

	Vorn::Vector2f SpikeBall::GetChainPosition(std::int32_t index) const noexcept
	{
		const float theta = GetChainAngle(index);
		// Only y changes, since the chain turns in depth; index 0 sits on the anchor itself.
		return Vorn::Vector2f(std::round(_origin.X), std::round(_origin.Y + LinkSpacing * float(index) * std::sin(theta)));
	}

	float SpikeBall::GetChainScale(std::int32_t index) const noexcept
	{
		const std::int32_t n = std::int32_t(_links.size());
		// Without links the ball hangs at its anchor, in the plane of the level.
		const float reach = (n > 0 ? float(index) / float(n) : 0.0f);
		// The change grows along the chain: with 4 links and angle 0, index 2 has scale 1.2 and
		// the ball 1.4.
		return 1.0f + DepthRange * std::cos(GetChainAngle(index)) * reach;
	}

	std::uint16_t SpikeBall::GetLayerFor(float scale) const noexcept
	{
		const float above = LayersPerScale * scale;
		// The fraction is cut off: scale 1 adds 20 layers, 1.13 adds 22.
		const std::int32_t layer = (std::isfinite(above) ? std::int32_t(above) : 0) + _baseLayer;
		return std::uint16_t(std::clamp(layer, 0, 0xFFFF));
	}

	void SpikeBall::PlaceLinks()
	{
		for (std::int32_t i = 0; i < std::int32_t(_links.size()); i++) {
			_links[i].Position = GetChainPosition(i);
			_links[i].Scale = GetChainScale(i);
		}
	}

	void SpikeBall::ApplyBallScale(float scale)
	{
		_renderer.SetScale(scale);
		// For a ball on links this means a cosine under 0.15, within about 8.6 degrees of straight
		// up or down. Without links the scale stays 1, so it hurts at any phase.
		_canHurtPlayer = (std::fabs(1.0f - scale) < PlaneTolerance);
		_renderer.SetLayer(GetLayerFor(scale));
		ApplyShade(scale);
	}

	void SpikeBall::ApplyShade(float scale)
	{
		if (_shaded) {
			// Farther pieces darken, down to 60%; nearer ones keep full colour.
			_renderer.SetColor(scale < 1.0f ? Vorn::Colorf(scale, scale, scale, 1.0f) : Vorn::Colorf(1.0f, 1.0f, 1.0f, 1.0f));
		}
	}

	void SpikeBall::OnUpdate(float timeMult)
	{
		_phase -= _angularSpeed * timeMult;
		// Taking off a whole turn leaves every sine and cosine as it was, and keeps the phase
		// small enough to stay exact.
		if (_angularSpeed > 0.0f && _phase < -TwoPi) {
			_phase += TwoPi;
		} else if (_angularSpeed < 0.0f && _phase > TwoPi) {
			_phase -= TwoPi;
		}

		const std::int32_t n = std::int32_t(_links.size());
		const Vorn::Vector2f placed = GetChainPosition(n);
		const Vorn::Vector2f offset = placed - _position;
		_position = placed;
		_framePosition = placed;
		// The position is written directly, so the hitbox is shifted by the same distance and the
		// Moved state set here.
		_hitbox = Vorn::AABBf(_hitbox.L + offset.X, _hitbox.T + offset.Y, _hitbox.R + offset.X, _hitbox.B + offset.Y);
		if (!GetState(ActorState::NoTreeProxy)) {
			_state |= ActorState::Moved;
		}
		PlaceLinks();
		ApplyBallScale(GetChainScale(n));
	}

	void SpikeBall::OnUpdateHitbox()
	{
		// Until there are graphics the hitbox is left untouched, inset included.
		if (_metadata == nullptr || _animation == nullptr || _animation->Graphics == nullptr) {
			return;
		}
		ActorBase::OnUpdateHitbox();
		_hitbox.L += HitboxInset;
		_hitbox.T += HitboxInset;
		_hitbox.R -= HitboxInset;
		_hitbox.B -= HitboxInset;
	}

	bool SpikeBall::OnDraw(Vorn::RenderQueue& queue)
	{
		if (_links.empty() || _metadata == nullptr) {
			return false;
		}
		const Resources::AnimationEntry* link = _metadata->FindAnimation(Content::Link);
		// An empty animation must stop here, because the frame count divides below.
		if (link == nullptr || link->Graphics == nullptr || link->FrameCount <= 0) {
			return false;
		}
		const Resources::GenericGraphicResource& graphics = *link->Graphics;
		for (std::int32_t i = 0; i < std::int32_t(_links.size()); i++) {
			const Link& piece = _links[i];
			PieceSprite::Placement placement;
			// The links go through the frames in turn: with 3 frames, links 0 to 4 show 0, 1, 2,
			// 0, 1.
			placement.Source = graphics.GetFrameRect(link->FrameOffset + i % link->FrameCount);
			placement.Size = Vorn::Vector2f(float(placement.Source.W), float(placement.Source.H));
			placement.Position = piece.Position;
			// Each link has its own layer, so parts of one chain can lie at different depths.
			placement.Layer = GetLayerFor(piece.Scale);
			placement.PaletteOffset = link->PaletteOffset;
			placement.Shade = (_shaded && piece.Scale < 1.0f ? piece.Scale : 1.0f);
			_links[i].Sprite.Draw(queue, graphics, placement);
		}
		return false;
	}

	void SpikeBall::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		// The phase alone is added; anchor, speed and links are set by OnActivated.
		dest.WriteValue<float>(_phase);
	}

	void SpikeBall::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		const float phase = src.ReadValue<float>();
		// The base record has been applied by now; only the phase is refused, and the current one
		// stays.
		if (!std::isfinite(phase)) {
			WarnRefusedState("spike ball");
			return;
		}
		// Only the angle matters: one from elsewhere is brought into a single turn.
		_phase = std::fmod(phase, TwoPi);
		// Links, scale and shade follow the new phase at once; the ball's place, layer and power
		// to hurt follow in the next OnUpdate.
		PlaceLinks();
		const float scale = GetChainScale(std::int32_t(_links.size()));
		_renderer.SetScale(scale);
		ApplyShade(scale);
	}
}
