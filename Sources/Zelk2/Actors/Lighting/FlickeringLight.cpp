/*
 * Emits one wavering light and a set of small glows that swell, fade and reappear at random places
 * around it. OnActivated() reads the parameters and places the glows, OnUpdate() advances _flicker
 * and each glow's Life, and OnEmitLights() computes strengths and radii from them without changing
 * any state.
 */
#include "Zelk2/Actors/Lighting/FlickeringLight.h"

#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Lighting/LightParameters.h"

#include <cmath>
#include <numbers>

namespace Zelk2::Actors::Lighting
{
	namespace
	{
		/** A glow is half to four fifths of the far radius across and lies within 0.6 of it. */
		constexpr float LeastGlowShare = 0.5f;
		constexpr float GlowShareRange = 0.3f;
		constexpr float GlowReach = 0.6f;
		/** The strength closes this share of the way to its target a frame; a glow lives 50 frames. */
		constexpr float FlickerRate = 0.04f;
		constexpr float GlowAgeing = 0.02f;
		/** The light's and the glows' shares of the strength and brightness. */
		constexpr float MainIntensity = 0.2f;
		constexpr float MainBrightness = 0.4f;
		constexpr float GlowIntensity = 0.6f;
		constexpr float GlowBrightness = 0.4f;
	}

	FlickeringLight::FlickeringLight()
		: _intensity(0.0f), _brightness(0.0f), _radiusNear(0.0f), _radiusFar(0.0f), _flicker(StartFlicker)
	{
	}

	FlickeringLight::~FlickeringLight() = default;

	void FlickeringLight::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
	}

	bool FlickeringLight::OnActivated(const ActorActivationDetails& details)
	{
		const LightParameters p(details);
		LightParameters::MakeInvisible(*this);
		_intensity = p.Fraction(0);
		_brightness = p.Fraction(1);
		_radiusNear = p.Word(2);
		_radiusFar = p.Word(4);
		_subLights.clear();
		for (std::int32_t i = 0; i < SubLightCount; i++) {
			SubLight& light = _subLights.emplace_back();
			// PlaceSubLight() uses _radiusFar, which must be read from the parameters before this
			// loop.
			PlaceSubLight(light);
			// Staggered by sixteenths, so the glows do not all vanish and return together: glow 8
			// starts at 0.5, its brightest.
			light.Life = float(i) / float(SubLightCount);
		}
		return true;
	}

	void FlickeringLight::PlaceSubLight(SubLight& light)
	{
		Vorn::RandomGenerator& random = Vorn::Random();
		light.Radius = _radiusFar * (LeastGlowShare + GlowShareRange * random.NextFloat());
		// For a far radius of 100 a glow has radius 50 to 80 and a centre up to 60 away, so its
		// edge can reach 140. An even spread of distances puts the glows more densely near the
		// centre.
		const float distance = GlowReach * _radiusFar * random.NextFloat();
		const float angle = 2.0f * std::numbers::pi_v<float> * random.NextFloat();
		light.Pos = _position + Vorn::Vector2f(std::cos(angle) * distance, std::sin(angle) * distance);
	}

	void FlickeringLight::OnUpdate(float timeMult)
	{
		Vorn::RandomGenerator& random = Vorn::Random();
		// At 0.6 with a drawn target of 1, one frame gives 0.6 + 0.4 × 0.04 = 0.616. The small
		// share smooths the random targets into a waver.
		_flicker += (random.NextFloat() - _flicker) * FlickerRate * timeMult;
		for (SubLight& light : _subLights) {
			light.Life += GlowAgeing * timeMult;
			if (light.Life >= 1.0f) {
				PlaceSubLight(light);
				light.Life = 0.0f;
			}
		}
	}

	void FlickeringLight::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		LightEmitter& main = lights.emplace_back();
		main.Pos = _position;
		main.Intensity = _intensity * _flicker * MainIntensity;
		main.Brightness = _brightness * MainBrightness;
		main.RadiusNear = _radiusNear;
		// Only the part beyond the core wavers: near 20, far 100 and _flicker 0.6 give 68.
		main.RadiusFar = _radiusNear + (_radiusFar - _radiusNear) * _flicker;
		for (const SubLight& light : _subLights) {
			// Half a sine wave: 0 at both ends of a life and 1 in the middle, so a glow is dark
			// when OnUpdate() moves it.
			const float f = std::sin(std::numbers::pi_v<float> * light.Life);
			LightEmitter& glow = lights.emplace_back();
			glow.Pos = light.Pos;
			glow.Intensity = _intensity * f * GlowIntensity;
			glow.Brightness = _brightness * f * GlowBrightness;
			glow.RadiusNear = 0.0f;
			glow.RadiusFar = light.Radius;
		}
	}
}
