/*
 * Plays a short effect at one place in the level and then removes itself. Create() packs kind and
 * scale into event parameter bytes, OnActivated() unpacks them, and the kind then selects the
 * animation, the light and the way it ends. OnUpdate() counts _elapsed and changes the light
 * fields, which OnEmitLights() turns into emitters for the frame. Most kinds stand still and
 * perish when their animation finishes; the shard moves under the base actor's physics and
 * perishes once it has faded out.
 */
#include "Zelk2/Actors/Explosion.h"

#include "Shared/Base/Log.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Zelk2::Actors
{
	namespace
	{
		constexpr float TwoPi = 2.0f * std::numbers::pi_v<float>;
		/** The pulse and the ring end when their phase reaches three quarters of a turn. */
		constexpr float PhaseEnd = 3.0f * std::numbers::pi_v<float> / 2.0f;
		// At this rate the pulse reaches PhaseEnd after about 29.5 frames (4.712 / 0.16).
		constexpr float PulsePhaseRate = 0.16f;
		// The ring gets there sooner, after about 26.2 frames (4.712 / 0.18).
		constexpr float RingPhaseRate = 0.18f;
		/** A shard fades by this much per frame. */
		constexpr float ShardFadeRate = 0.014f;

		/**
			Kinds whose missing animation was logged already: an explosion is placed many times a second,
			the log line is needed once. Main thread only.
		*/
		Haxel::Containers::SmallVector<std::int32_t, 8>& loggedMissingKinds()
		{
			// One list for all explosions, returned by reference so that a kind pushed by one is
			// found by the next.
			static Haxel::Containers::SmallVector<std::int32_t, 8> kinds;
			return kinds;
		}
	}

	// The zero light fields matter: a kind that OnActivated() gives no light keeps them and emits
	// nothing.
	Explosion::Explosion()
		: _type(0), _lightBrightness(0.0f), _lightIntensity(0.0f), _lightRadiusNear(0.0f), _lightRadiusFar(0.0f), _scale(1.0f), _elapsed(0.0f),
		  _missingAnimation(false)
	{
	}

	Explosion::~Explosion() = default;

	void Explosion::Create(ILevelHandler* level, const Vorn::Vector3i& position, std::int32_t type, float scale)
	{
		// Without a level there is nothing to add to; kinds 6 to 9 are dropped at particle quality
		// 0.
		if (level == nullptr || (type >= FirstParticleKind && type <= LastParticleKind && PreferencesCache::ParticleQuality == 0)) {
			return;
		}
		// The layout must match OnActivated(): the kind in bytes 0 and 1, low byte first, and the
		// raw float scale in bytes 4 to 7. Kinds therefore have to fit 16 bits.
		std::uint8_t params[EventParameterSize] = {};
		params[0] = std::uint8_t(type & 0xFF);
		params[1] = std::uint8_t((type >> 8) & 0xFF);
		std::memcpy(params + 4, &scale, sizeof(scale));

		std::shared_ptr<Explosion> explosion = std::make_shared<Explosion>();
		ActorActivationDetails details;
		details.Level = level;
		details.Position = position;
		details.EventParams = params;
		// Activation comes before the hand-over to the level, so the actor added already has its
		// kind, scale and light. The parameters live on this stack frame, which is why
		// OnActivated() copies the values out.
		explosion->Initialize(details);
		level->AddActor(std::move(explosion));
	}

	bool Explosion::OnActivated(const ActorActivationDetails& details)
	{
		if (details.EventParams != nullptr) {
			_type = std::int32_t(std::uint16_t(details.EventParams[0] | (details.EventParams[1] << 8)));
			float scale;
			// Copied bytewise because the parameter bytes need not be aligned for a float. An
			// infinite or NaN scale becomes 1, as it would otherwise spread into radii, velocity
			// and position.
			std::memcpy(&scale, details.EventParams + 4, sizeof(scale));
			_scale = (std::isfinite(scale) ? scale : 1.0f);
		}
		// The default for a mere picture: no physics and no collisions. It has to precede
		// SetUpShard(), which turns some of these states back on.
		SetState(ActorState::Gravity | ActorState::ActorCollisions | ActorState::TileCollisions | ActorState::Freezable, false);
		SetState(ActorState::NoTreeProxy, true);
		RequestMetadata(MetadataPath);

		if (_type == IceShard) {
			SetUpShard();
		} else {
			if (!SetAnimation(AnimState(_type))) {
				// Remembered so that the first OnUpdate() ends the explosion instead of waiting
				// for an animation to finish.
				_missingAnimation = true;
				Haxel::Containers::SmallVector<std::int32_t, 8>& logged = loggedMissingKinds();
				if (std::find(logged.begin(), logged.end(), _type) == logged.end()) {
					logged.push_back(_type);
					LOGW("Explosion kind {} has no animation in \"{}\"; such explosions end at once", _type, MetadataPath);
				}
			}
			switch (_type) {
				case SmallLight:
					_lightBrightness = 0.9f;
					_lightIntensity = 0.8f;
					_lightRadiusFar = 55.0f * _scale;
					break;
				case FadingLight:
					_lightBrightness = 0.2f;
					_lightIntensity = 0.5f;
					_lightRadiusNear = 7.0f * _scale;
					_lightRadiusFar = 14.0f * _scale;
					break;
				case PulseLight:
				// Run once here at _elapsed 0, so the light has its starting values before the
				// first update: brightness 0.2 and far radius 50 × scale for the pulse.
				case ShockRing: UpdateTimedLight(); break;
				case RandomTurn: {
					Vorn::RandomGenerator& random = Vorn::Random();
					_renderer.SetRotation(random.FastFloatRange(0.0f, TwoPi));
					SetFacingLeft(random.NextFloat() < 0.5f);
					break;
				}
				default: break;
			}
		}
		_renderer.SetScale(Vorn::Vector2f(_scale, _scale));
		return true;
	}

	void Explosion::SetUpShard()
	{
		Vorn::RandomGenerator& random = Vorn::Random();
		SetAnimation(AnimState(IceShard + std::int32_t(random.Next(0, IceShardLooks))));
		SetState(ActorState::NoTreeProxy, false);
		SetState(ActorState::BoxOnlyCollisions | ActorState::Gravity | ActorState::TileCollisions, true);
		_renderer.SetRendererType(RendererType::FrozenMask);

		// One frame of the animation at random, from where the animation then plays on.
		if (_renderer._frameCount > 0) {
			const std::int32_t index = std::int32_t(random.Next() % std::uint32_t(_renderer._frameCount));
			if (_renderer._duration > 0.0f) {
				// The half aims at the middle of the frame, away from rounding at its edges: index
				// 2 of 8 frames over a duration of 40 gives 12.5, inside that frame's span of 10
				// to 15.
				_renderer._time = (float(index) + 0.5f) * _renderer._duration / float(_renderer._frameCount);
			} else {
				// With no duration, time cannot select a frame, so the start of the range is moved
				// instead.
				_renderer._firstFrame += index;
			}
			_renderer.UpdateVisibleFrame();
		}
		_renderer.SetAlpha(1.0f);

		const float m = random.FastFloatRange(0.5f, 2.0f);
		// The sideways speed m also sets the animation's pace: m = 2 divides the duration by 1.4,
		// m = 0.5 by 0.35, so faster shards animate faster.
		_renderer._duration /= (0.7f * m);
		const float u = random.FastFloatRange(-4.0f, -1.0f);
		_velocity = Vorn::Vector2f(m * _scale, u * _scale);
		if (random.NextBool()) {
			_velocity.X = -_velocity.X;
		}
		_restitution = 0.2f;
		// A head start along the path. The velocity already contains the scale, so the offset
		// grows with its cube: at scale 2 with m = 1 and u = -2 the velocity is (2, -4) and the
		// offset (8, -16).
		_position = _position + _velocity * (_scale * _scale);
		SetFacingLeft(_velocity.X < 0.0f);
	}

	void Explosion::UpdateTimedLight()
	{
		if (_type == PulseLight) {
			const float t = PulsePhaseRate * _elapsed;
			if (t < PhaseEnd) {
				// Rises from 0.2 to 1.2 at a quarter turn and is down to -0.8, with radius 0, at
				// PhaseEnd. The other branch holds those same values, so nothing jumps.
				_lightBrightness = _lightIntensity = 0.2f + std::sin(t);
				_lightRadiusFar = 50.0f * _scale * (1.0f + std::sin(t));
			} else {
				_lightBrightness = _lightIntensity = -0.8f;
				_lightRadiusFar = 0.0f;
			}
		} else if (_type == ShockRing) {
			const float t = RingPhaseRate * _elapsed;
			if (t < PhaseEnd) {
				_lightBrightness = 0.4f * std::sin(t) + 0.2f;
				_lightIntensity = 0.1f * std::sin(t) + 0.1f;
			} else {
				_lightBrightness = -0.2f;
				_lightIntensity = 0.0f;
			}
			// Outside the phase test on purpose of the shape: the radii keep growing with time
			// while only the strength follows the sine.
			_lightRadiusNear = 2.0f * _scale + 1.4f * t;
			_lightRadiusFar = 16.0f * _scale + 5.0f * t;
		}
	}

	void Explosion::OnUpdate(float timeMult)
	{
		_elapsed += timeMult;
		if (_missingAnimation) {
			Perish();
			return;
		}
		switch (_type) {
			// Start radius and loss both carry the scale, so the light is gone after 11 frames (55
			// / 5) at any scale; OnEmitLights() ignores the radius below 0.
			case SmallLight: _lightRadiusFar -= timeMult * _scale * 5.0f; break;
			case FadingLight: _lightIntensity -= 0.05f * timeMult; break;
			case PulseLight:
			case ShockRing: UpdateTimedLight(); break;
			case IceShard: {
				// Only the shard runs the base update; the other kinds stay where they were
				// placed.
				ActorBase::OnUpdate(timeMult);
				// From alpha 1 the shard lasts about 72 frames (1 / 0.014) at a time step of 1.
				const float alpha = _renderer.GetColor().A - ShardFadeRate * timeMult;
				if (alpha <= 0.0f) {
					Perish();
				} else {
					const float clamped = std::clamp(alpha, 0.0f, 1.0f);
					_renderer.SetAlpha(clamped);
					// Full size until alpha falls to 0.5, then shrinking with it: alpha 0.25 gives
					// half of _scale.
					const float scale = std::min(_scale, clamped * _scale * 2.0f);
					_renderer.SetScale(Vorn::Vector2f(scale, scale));
				}
				break;
			}
			default: break;
		}
	}

	void Explosion::OnUpdateHitbox()
	{
		UpdateHitbox(2, 2);
	}

	void Explosion::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		const bool lit = (_lightIntensity > 0.0f || _lightBrightness > 0.0f);
		if (lit && _lightRadiusFar > 0.0f) {
			LightEmitter& light = lights.emplace_back();
			light.Pos = _position;
			light.Intensity = _lightIntensity;
			light.Brightness = _lightBrightness;
			light.RadiusNear = _lightRadiusNear;
			light.RadiusFar = _lightRadiusFar;
		}
		if (_type == ShockRing && lit) {
			// The ring's strength follows the radius a quarter of the way from near to far,
			// divided by 2 pi. At scale 1 and time 0 that is (0.25 × 14 + 2) / 6.283, about 0.88,
			// and it rises as the radii grow.
			const float c = (0.25f * (_lightRadiusFar - _lightRadiusNear) + _lightRadiusNear) / TwoPi;
			LightEmitter& ring = lights.emplace_back();
			ring.Pos = _position;
			ring.Intensity = _lightIntensity * c;
			ring.Brightness = _lightBrightness * c;
			ring.RadiusNear = 0.75f * _lightRadiusNear;
			ring.RadiusFar = _lightRadiusFar;
			ring.Extent = 6.0f * _elapsed + 20.0f;
		}
		if (_type == FadingLight) {
			// Independent of the main light's strength: a faint wide light for as long as the
			// explosion exists, with Brightness left at 0.
			LightEmitter& wide = lights.emplace_back();
			wide.Pos = _position;
			wide.Intensity = 0.1f;
			wide.RadiusFar = 160.0f * _scale;
		}
	}

	void Explosion::OnAnimationFinished()
	{
		// A shard's animation may run out before its alpha does, so OnUpdate() decides its end.
		if (_type != IceShard) {
			Perish();
		}
	}
}
