/*
 * Emits a light whose near and far radius swing together on a sine of _phase. OnActivated()
 * derives the phase from the level clock, OnUpdate() advances it at the same speed, and
 * OnEmitLights() reads it.
 */
#include "Zelk2/Actors/Lighting/PulsatingLight.h"

#include "Zelk2/Actors/Lighting/LightParameters.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <cmath>
#include <numbers>

namespace Zelk2::Actors::Lighting
{
	PulsatingLight::PulsatingLight()
		: _intensity(0.0f), _brightness(0.0f), _radiusNear(0.0f), _amplitude(0.0f), _ringWidth(0.0f), _speed(0.0f), _phase(0.0f)
	{
	}

	PulsatingLight::~PulsatingLight() = default;

	void PulsatingLight::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
	}

	bool PulsatingLight::OnActivated(const ActorActivationDetails& details)
	{
		const LightParameters p(details);
		LightParameters::MakeInvisible(*this);
		_intensity = p.Fraction(0);
		_brightness = p.Fraction(1);
		_radiusNear = p.Word(2);
		_amplitude = p.Word(4);
		_ringWidth = p.Word(6);
		_speed = p.Byte(8) * SpeedUnit;
		// Counted from the level's start, so that a light made late pulses with those made early.
		const float elapsed = (_level != nullptr ? _level->GetElapsedFrames() : 0.0f);
		// Byte 9 shifts the pulse by quarter turns: 2 puts a light opposite one with 0 at equal
		// speed. Without a level the clock counts as 0.
		_phase = _speed * elapsed + p.Byte(9) * 0.5f * std::numbers::pi_v<float>;
		return true;
	}

	void PulsatingLight::OnUpdate(float timeMult)
	{
		_phase += _speed * timeMult;
	}

	void PulsatingLight::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		LightEmitter& light = lights.emplace_back();
		light.Pos = _position;
		light.Intensity = _intensity;
		light.Brightness = _brightness;
		// Base 40, swing 10 and width 20 move the near radius between 30 and 50 and the far one
		// between 50 and 70.
		light.RadiusNear = _radiusNear + std::sin(_phase) * _amplitude;
		light.RadiusFar = light.RadiusNear + _ringWidth;
	}
}
