/*
 * Reads a light's strength and radii from the event parameters once and emits that same light,
 * unchanged, whenever lights are collected.
 */
#include "Zelk2/Actors/Lighting/StaticLight.h"

#include "Zelk2/Actors/Lighting/LightParameters.h"

namespace Zelk2::Actors::Lighting
{
	StaticLight::StaticLight() : _intensity(0.0f), _brightness(0.0f), _radiusNear(0.0f), _radiusFar(0.0f) {}

	StaticLight::~StaticLight() = default;

	void StaticLight::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
	}

	bool StaticLight::OnActivated(const ActorActivationDetails& details)
	{
		const LightParameters p(details);
		LightParameters::MakeInvisible(*this);
		_intensity = p.Fraction(0);
		_brightness = p.Fraction(1);
		// Low byte first: bytes 0x2C and 0x01 give a radius of 300.
		_radiusNear = p.Word(2);
		_radiusFar = p.Word(4);
		return true;
	}

	void StaticLight::OnUpdate(float timeMult)
	{
		static_cast<void>(timeMult);
	}

	void StaticLight::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		// Extent is not set and stays 0 from emplace_back(), which makes this a round light.
		LightEmitter& light = lights.emplace_back();
		light.Pos = _position;
		light.Intensity = _intensity;
		light.Brightness = _brightness;
		light.RadiusNear = _radiusNear;
		light.RadiusFar = _radiusFar;
	}
}
