/*
 * Holds the steps the projectile shots share: the delayed placing at the gun spot, additive
 * blending, the explosion at the end and the light. A shot has to call CountUpdate itself at the
 * end of its update; the count kept there also decides what IsShown answers.
 */
#include "Zelk2/Actors/Weapons/ProjectileShot.h"

#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

namespace Zelk2::Actors::Weapons
{
	namespace
	{
		/** The update that places the shot at the gun and shows it. */
		constexpr std::int32_t PlacingUpdate = 2;
		/** The perish explosion lies this many layers above the shot. */
		constexpr std::int32_t ExplosionLayerAbove = 2;
		/** Move flags: a target, not an offset, tested. */
		constexpr std::uint32_t AbsoluteTested = 0x00;
	}

	ProjectileShot::ProjectileShot() : _updateCount(0) {}

	ProjectileShot::~ProjectileShot() = default;

	void ProjectileShot::CountUpdate(Placing placing, Tiles::TileCollisionParams& params)
	{
		_updateCount++;
		// The test is for equality, so placing happens once: the first call only counts, the
		// second places, and later ones leave the position alone.
		if (_updateCount != PlacingUpdate) {
			return;
		}
		if (placing == Placing::Untested) {
			SetPosition(_gunspotPos);
		} else {
			TryMoveTo(_gunspotPos, AbsoluteTested, params);
		}
		// Shown even when the tested move was refused; the shot then appears where it is.
		_renderer.SetVisitEnabled(true);
	}

	void ProjectileShot::SetAdditiveBlending()
	{
		Vorn::Material& material = _renderer.GetRenderCommand().GetMaterial();
		if (material.GetSrcBlendingFactor() != Vorn::RHI::BlendFactor::SrcAlpha || material.GetDestBlendingFactor() != Vorn::RHI::BlendFactor::One) {
			material.SetBlendingFactors(Vorn::RHI::BlendFactor::SrcAlpha, Vorn::RHI::BlendFactor::One);
		}
	}

	void ProjectileShot::CreatePerishExplosion(std::int32_t type)
	{
		// Adding one step of velocity puts the blast where the shot was heading, at the surface it
		// met rather than short of it.
		const Vorn::Vector3i position(WholePixels(_position.X + _velocity.X), WholePixels(_position.Y + _velocity.Y),
			std::int32_t(_renderer.GetLayer()) + ExplosionLayerAbove);
		Explosion::CreateDefault(_level, position, type);
	}

	void ProjectileShot::EmitLight(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights, float intensity, float brightness, float radiusNear,
		float radiusFar)
	{
		LightEmitter& light = lights.emplace_back();
		light.Pos = _position;
		light.Intensity = intensity;
		light.Brightness = brightness;
		light.RadiusNear = radiusNear;
		light.RadiusFar = radiusFar;
	}
}
