#include "Zelk2/Actors/Weapons/ThunderboltShot.h"

#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Enemies/EnemyBase.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/DestructibleDebris.h"
#include "Zelk2/Tiles/TileCollisionParams.h"
#include "Zelk2/Tiles/TileMap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace Zelk2::Actors::Weapons
{
	namespace
	{
		constexpr std::int32_t Strength = 2;
		constexpr float Pi = std::numbers::pi_v<float>;
		/** The beam's box reaches this far beyond its line. */
		constexpr float BoxMargin = 10.0f;
		/** The tip swings after the gun by this share of the angle a frame, and only by more than the threshold. */
		constexpr float SwingShare = 0.4f;
		constexpr float SwingThreshold = 0.06f;
		/** The beam sinks behind other sprites by this many layers per unit of age. */
		constexpr float LayersPerAge = 10.0f;

		/** Six lights a quarter length apart, the first a quarter behind the start. */
		constexpr std::int32_t FirstLight = -1;
		constexpr std::int32_t LastLight = 4;
		constexpr float LightSpacing = 0.25f;
		/** The muzzle flash of a first beam lasts half a unit of age. */
		constexpr float FlashAge = 0.5f;

		/** About one spark in six frames. */
		constexpr float SparkChance = 0.16f;
		constexpr float SparkTime = 70.0f;
		constexpr float SparkGravity = 0.2f;
		constexpr float SparkShrink = -0.004f;
		constexpr float SparkElasticity = 0.4f;
		/** Sparks fly up less than down. */
		constexpr float SparkRiseShare = 0.3f;
		constexpr std::int32_t SparkFirstFrame = 2;
		constexpr std::int32_t TileSize = 32;
		/** Beyond this a pixel coordinate does not reach an integer. */
		constexpr float PixelLimit = 2147483520.0f;

		/**
			Whether a spark at (x, y) would start inside something solid of the sprite layer: off its sides,
			below a map that does not go on downwards, or on a solid pixel of a tile that is neither a hook,
			a vine nor one-way.
		*/
		bool isSparkBlocked(Tiles::TileMap& tileMap, float x, float y)
		{
			if (!(std::fabs(x) < PixelLimit && std::fabs(y) < PixelLimit)) {
				return true;
			}
			const std::int32_t px = std::int32_t(std::floor(x));
			const std::int32_t py = std::int32_t(std::floor(y));
			if (tileMap.IsTileClearAtPixel(px, py)) {
				return false;
			}
			// A pixel of the sides is never clear; a one-way tile there does not block.
			if (px < 0) {
				return true;
			}
			const std::int32_t layer = tileMap.GetSpriteLayerIndex();
			if (layer == Tiles::TileMap::NoSpriteLayer) {
				return true;
			}
			const std::int32_t rows = tileMap.GetLayers()[std::size_t(layer)].Height;
			const std::int32_t row = std::clamp(py, 0, std::max(rows * TileSize - 1, 0)) / TileSize;
			return !tileMap.IsTileOneWay(px / TileSize, row);
		}
	}

	void ThunderboltShot::Preload()
	{
		PreloadMetadata(Content::MetadataPath);
	}

	ThunderboltShot::ThunderboltShot() : _hit(false), _age(0.0f), _baseLayer(0), _firedLookingUp(false), _isFirstBeam(false) {}

	ThunderboltShot::~ThunderboltShot() = default;

	bool ThunderboltShot::OnHandleCollision(ActorBase* other)
	{
		if (other != nullptr) {
			Enemies::EnemyBase* enemy = other->As<Enemies::EnemyBase>();
			if (enemy != nullptr && enemy->_canHurtPlayer) {
				// Every enemy of this contact frame is hurt by the enemy's own handler; later ones are not.
				_hit = true;
			}
		}
		return false;
	}

	bool ThunderboltShot::OnActivated(const ActorActivationDetails& details)
	{
		SetState(ActorState::Freezable | ActorState::Gravity, false);
		_strength = Strength;
		_upgrades = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		// Damage never ends a beam: only its animation does.
		_hitPoints = std::numeric_limits<std::int32_t>::max();
		_baseLayer = _renderer.GetLayer();
		RequestMetadata(Content::MetadataPath);
		SetAnimation(Vorn::Random().NextBool() ? Content::BeamOther : Content::Beam);
		return true;
	}

	void ThunderboltShot::OnUpdate(float timeMult)
	{
		Player* player = (_owner != nullptr ? _owner->As<Player>() : nullptr);
		if (player != nullptr) {
			if (player->_isLookingUp != _firedLookingUp || player->IsFacingLeft() != IsFacingLeft()) {
				// The aim changed: this beam ends at once, the next one is fired the new way.
				_hit = true;
				_strength = 0;
				Perish();
				return;
			}
			if (!_firedLookingUp) {
				FollowGun(*player, timeMult);
			}
		}

		if (_hit) {
			_strength = 0;
		} else if (_strength > 0 && _level != nullptr) {
			// Only to burn the tiles in the beam's box: nothing blocks it.
			Tiles::TileCollisionParams params;
			params.DestructType = Tiles::TileDestructType::Weapon | Tiles::TileDestructType::IgnoreSolidTiles;
			params.Downwards = false;
			params.UsedWeaponType = WeaponType::Thunderbolt;
			params.WeaponStrength = _strength;
			ActorBase* collider = nullptr;
			static_cast<void>(_level->IsPositionEmpty(this, _hitbox, params, &collider));
			ScoreDestroyedTiles(params.TilesDestroyed);
			if (params.WeaponStrength < 1) {
				_hit = true;
				_strength = 0;
			}
		}

		_age += AgeRate * timeMult;
		const float layer = float(_baseLayer) - LayersPerAge * _age;
		_renderer.SetLayer(std::uint16_t(std::clamp(layer == layer ? layer : 0.0f, 0.0f, float(std::numeric_limits<std::uint16_t>::max()))));

		if (_age < Pi) {
			SpawnSparkDebris(_level, _metadata, _position, _endPoint, std::int32_t(_renderer.GetLayer()), timeMult);
		} else if (_animation == nullptr && _transition == nullptr && !GetState(ActorState::Destroyed)) {
			// Without an animation nothing else would end the beam: it goes with its light.
			Perish();
		}
	}

	void ThunderboltShot::FollowGun(Player& player, float timeMult)
	{
		Vorn::Vector3i initialPos;
		Vorn::Vector2f gun;
		float aim = 0.0f;
		player.GetAimedWeaponSpot(initialPos, gun, aim);

		// The beam shortens as far as the gun ran away from it within the frame, never below nothing.
		const float frameWidth = float(_renderer._frameWidth);
		const float scale = (frameWidth > 0.0f ? std::clamp(1.0f - std::fabs(gun.X - _position.X) / frameWidth, 0.0f, 1.0f) : 1.0f);
		_renderer.SetScale(Vorn::Vector2f(scale == scale ? scale : 1.0f, 1.0f));
		SetPosition(gun);

		const bool left = IsFacingLeft();
		const float direction =
			(left ? std::atan2(_position.Y - _endPoint.Y, _position.X - _endPoint.X) : std::atan2(_endPoint.Y - _position.Y, _endPoint.X - _position.X));
		float rotation = _renderer.GetRotation();
		const float swung = rotation + (direction - rotation) * SwingShare * timeMult;
		if (std::fabs(rotation - swung) > SwingThreshold) {
			_renderer.SetRotation(swung);
			rotation = swung;
		}
		const float reach = (left ? -Length : Length);
		_endPoint = Vorn::Vector2f(gun.X + std::cos(rotation) * reach, gun.Y + std::sin(rotation) * reach);
	}

	void ThunderboltShot::OnUpdateHitbox()
	{
		if (_endPoint.X != 0.0f && _endPoint.Y != 0.0f) {
			_hitbox = Vorn::AABBf(std::min(_position.X, _endPoint.X) - BoxMargin, std::min(_position.Y, _endPoint.Y) - BoxMargin,
				std::max(_position.X, _endPoint.X) + BoxMargin, std::max(_position.Y, _endPoint.Y) + BoxMargin);
		}
	}

	void ThunderboltShot::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		EmitBeamLights(lights, _position, _endPoint, _isFirstBeam, _age);
	}

	void ThunderboltShot::OnEmitPrimaryLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		static_cast<void>(lights);
	}

	void ThunderboltShot::EmitBeamLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights, Vorn::Vector2f start, Vorn::Vector2f end,
		bool isFirstBeam, float age)
	{
		if (age < Pi) {
			const float s = std::sin(age);
			for (std::int32_t i = FirstLight; i <= LastLight; i++) {
				const float d = LightSpacing * float(i);
				LightEmitter& light = lights.emplace_back();
				light.Pos = Vorn::Vector2f(start.X + (end.X - start.X) * d, start.Y + (end.Y - start.Y) * d);
				light.Intensity = 0.2f * s;
				light.Brightness = (0.4f * (1.0f - d) + 0.1f) * 0.2f * s;
				light.RadiusNear = 20.0f;
				light.RadiusFar = 100.0f;
			}
		}
		if (isFirstBeam && age < FlashAge) {
			const float k = 1.0f - 2.0f * age;
			LightEmitter& flash = lights.emplace_back();
			flash.Pos = start;
			flash.Intensity = 0.9f * k;
			flash.Brightness = 0.5f * k;
			flash.RadiusNear = 250.0f;
			flash.RadiusFar = 550.0f;
			LightEmitter& glow = lights.emplace_back();
			glow.Pos = start;
			glow.Intensity = 0.5f * k;
			glow.Brightness = 0.2f * k;
			glow.RadiusNear = 200.0f;
			glow.RadiusFar = 1200.0f;
		}
	}

	void ThunderboltShot::SpawnSparkDebris(ILevelHandler* level, Resources::Metadata* metadata, Vorn::Vector2f start, Vorn::Vector2f end,
		std::int32_t layer, float timeMult)
	{
		Vorn::RandomGenerator& random = Vorn::Random();
		if (random.NextFloat() > SparkChance * timeMult) {
			return;
		}
		Tiles::TileMap* tileMap = (level != nullptr ? level->GetTileMap() : nullptr);
		if (tileMap == nullptr || metadata == nullptr) {
			return;
		}
		const Resources::AnimationEntry* animation = metadata->FindAnimation(Content::Sparks);
		if (animation == nullptr || animation->Graphics == nullptr || animation->Graphics->Texture == nullptr ||
			animation->Graphics->Texture->GetWidth() <= 0 || animation->Graphics->Texture->GetHeight() <= 0) {
			return;
		}
		const float lx = end.X - start.X;
		const float ly = end.Y - start.Y;
		const float length = std::sqrt(lx * lx + ly * ly);
		if (!(length >= 1.0f) || !std::isfinite(length)) {
			return;
		}
		const Vorn::Vector2f dir(lx / length, ly / length);
		const Vorn::Vector2f perp = (random.NextBool() ? Vorn::Vector2f(-dir.Y, dir.X) : Vorn::Vector2f(dir.Y, -dir.X));
		// In this order.
		const float along = random.FastFloatRange(-1.8f, 3.0f);
		const float across = random.FastFloatRange(2.4f, 9.6f);
		const float size = random.FastFloatRange(1.5f, 3.0f);
		const float offset = random.FastFloatRange(0.0f, 3.0f);
		const float share = random.FastFloatRange(0.05f, 0.8f);

		Vorn::Vector2f speed(perp.X * across + dir.X * along, perp.Y * across + dir.Y * along);
		if (speed.Y < 0.0f) {
			speed.Y *= SparkRiseShare;
		}
		const Vorn::Vector2f position(start.X + dir.X * share * length + perp.X * offset, start.Y + dir.Y * share * length + perp.Y * offset);
		if (isSparkBlocked(*tileMap, position.X, position.Y)) {
			return;
		}

		const Resources::GenericGraphicResource& graphics = *animation->Graphics;
		Tiles::DestructibleDebris debris;
		debris.PosX = position.X;
		debris.PosY = position.Y;
		debris.Depth = std::uint16_t(std::clamp<std::int32_t>(layer, 0, std::numeric_limits<std::uint16_t>::max()));
		debris.SizeX = size;
		debris.SizeY = size;
		debris.SpeedX = speed.X;
		debris.SpeedY = speed.Y;
		debris.AccelerationY = SparkGravity;
		debris.Scale = 1.0f;
		debris.ScaleSpeed = SparkShrink;
		debris.Angle = std::atan2(speed.Y, speed.X);
		debris.Alpha = 1.0f;
		debris.AlphaSpeed = random.FastFloatRange(-0.018f, -0.01f);
		debris.AngleSpeed = random.FastFloatRange(-0.2f, 0.2f);
		const std::int32_t frame = SparkFirstFrame + (random.NextBool() ? 1 : 0);
		// A sheet that lacks the frame gives its first one.
		const Vorn::Recti rect = graphics.GetFrameRect(frame < graphics.GetSheetFrameCount() ? frame : 0);
		const float width = float(graphics.Texture->GetWidth());
		const float height = float(graphics.Texture->GetHeight());
		debris.TexScaleX = float(rect.W) / width;
		debris.TexBiasX = float(rect.X) / width;
		debris.TexScaleY = float(rect.H) / height;
		debris.TexBiasY = float(rect.Y) / height;
		debris.Time = SparkTime;
		debris.Elasticity = SparkElasticity;
		debris.DiffuseTexture = graphics.Texture.get();
		debris.PaletteOffset = (graphics.HasFlag(Resources::GenericGraphicResourceFlags::Indexed) ? std::int32_t(animation->PaletteOffset) : -1);
		debris.CollisionAction = Tiles::DestructibleDebris::BounceOnTiles | Tiles::DestructibleDebris::Additive;
		if (PreferencesCache::ParticleQuality != 0) {
			tileMap->AddDebris(debris);
		}
	}

	void ThunderboltShot::OnAnimationFinished()
	{
		if (_transition != nullptr) {
			ForceCancelTransition();
		}
		if (!GetState(ActorState::Destroyed)) {
			Perish();
		}
	}

	WeaponType ThunderboltShot::GetWeaponType()
	{
		return WeaponType::Thunderbolt;
	}

	void ThunderboltShot::OnRicochet() {}
}
