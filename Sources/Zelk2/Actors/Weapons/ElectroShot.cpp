#include "Zelk2/Actors/Weapons/ElectroShot.h"

#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Enemies/EnemyBase.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/DestructibleDebris.h"
#include "Zelk2/Tiles/TileCollisionParams.h"
#include "Zelk2/Tiles/TileMap.h"

#include <cmath>
#include <numbers>

namespace Zelk2::Actors::Weapons
{
	namespace
	{
		constexpr float Time = 55.0f;
		constexpr std::int32_t Strength = 4;
		/** The update that places the shot at the gun; the bursts begin with the one after it. */
		constexpr std::int32_t PlacingUpdate = 2;
		/** One burst a frame at most: the timer gains this much per burst. */
		constexpr float BurstInterval = 1.0f;
		/** The box it collides with, standing on the cold spot. */
		constexpr std::int32_t BoxSize = 4;

		/** The ring: six pieces 0.6 radians apart, turning by 0.3 radians a frame, growing with the phase. */
		constexpr std::int32_t RingPieces = 6;
		constexpr float RingSpacing = 0.6f;
		constexpr float RingTurn = 0.3f;
		constexpr float RingRadius = 2.0f;
		constexpr float RingRadiusGrowth = 0.01f;
		constexpr float RingPieceSize = 8.0f;
		constexpr float RingPieceGrowth = 0.2f;
		constexpr float RingFade = -0.1f;
		constexpr float RingTime = 60.0f;
		/** The sparks: two a burst, flying out from just outside the ring's start. */
		constexpr std::int32_t Sparks = 2;
		constexpr float SparkRadius = 3.0f;
		constexpr float SparkTime = 24.0f;
		constexpr float SparkShrink = -0.03f;
		constexpr float SparkDrag = -0.03f;
		constexpr float Elasticity = 0.8f;
		/** Upgraded shots take the second pair of frames. */
		constexpr std::int32_t UpgradedFirstFrame = 2;

		/** Where frame `frame` of `graphics` lies, in 0..1 texture coordinates: (scale x, bias x, scale y, bias y). */
		void setTextureRect(Tiles::DestructibleDebris& debris, const Resources::GenericGraphicResource& graphics, std::int32_t frame)
		{
			// A sheet that lacks the frame gives its first one.
			const std::int32_t index = (frame < graphics.GetSheetFrameCount() ? frame : 0);
			const Vorn::Recti rect = graphics.GetFrameRect(index);
			const float width = float(graphics.Texture->GetWidth());
			const float height = float(graphics.Texture->GetHeight());
			debris.TexScaleX = float(rect.W) / width;
			debris.TexBiasX = float(rect.X) / width;
			debris.TexScaleY = float(rect.H) / height;
			debris.TexBiasY = float(rect.Y) / height;
		}
	}

	void ElectroShot::Preload()
	{
		PreloadMetadata(Content::MetadataPath);
	}

	ElectroShot::ElectroShot() : _phase(0.0f), _particleTime(0.0f) {}

	ElectroShot::~ElectroShot() = default;

	bool ElectroShot::OnHandleCollision(ActorBase* other)
	{
		if (other != nullptr && !GetState(ActorState::Destroyed)) {
			Enemies::EnemyBase* enemy = other->As<Enemies::EnemyBase>();
			if (enemy != nullptr && enemy->_canHurtPlayer && !enemy->GetState(ActorState::Invulnerable)) {
				Perish();
			}
		}
		// The enemy's own handler deals the damage.
		return false;
	}

	bool ElectroShot::OnActivated(const ActorActivationDetails& details)
	{
		SetState(ActorState::Freezable | ActorState::Gravity, false);
		SetState(ActorState::BoxOnlyCollisions, true);
		_upgrades = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		RequestMetadata(Content::MetadataPath);
		_strength = Strength;
		_timeLeft = Time;
		if (!IsUpgraded() || !SetAnimation(Content::Upgraded)) {
			SetAnimation(Content::Normal);
		}
		PlaySfxAtPosition(Content::Fire, 1.0f);
		// Its picture is the ring of debris, never the sprite.
		_renderer.SetVisitEnabled(false);
		return true;
	}

	void ElectroShot::OnUpdate(float timeMult)
	{
		// Tiles never block it: it flies through walls, breaking what its strength allows.
		Tiles::TileCollisionParams params;
		params.DestructType = Tiles::TileDestructType::Weapon | Tiles::TileDestructType::IgnoreSolidTiles;
		params.Downwards = false;
		params.UsedWeaponType = WeaponType::Electro;
		params.WeaponStrength = _strength;
		if (!MoveSubStepped(params, timeMult, SubStepMode::Destroying)) {
			return;
		}

		// A shot whose time ran out still makes this update's burst.
		_timeLeft -= timeMult;
		if (_timeLeft <= 0.0f && !GetState(ActorState::Destroyed)) {
			Perish();
		}

		_updateCount++;
		if (_updateCount == PlacingUpdate) {
			// Placed, but never shown.
			SetPosition(_gunspotPos);
		} else if (_updateCount > PlacingUpdate) {
			_particleTime -= timeMult;
			if (_particleTime <= 0.0f) {
				_particleTime += BurstInterval;
				SpawnParticles(_level, _metadata, _position, _renderer.GetLayer(), IsFacingLeft(), IsUpgraded(), _phase);
			}
			_phase += timeMult;
		}
	}

	void ElectroShot::SpawnParticles(ILevelHandler* level, Resources::Metadata* metadata, Vorn::Vector2f position, std::uint16_t layer,
		bool facingLeft, bool upgraded, float phase)
	{
		Tiles::TileMap* tileMap = (level != nullptr ? level->GetTileMap() : nullptr);
		if (tileMap == nullptr || metadata == nullptr) {
			return;
		}
		const Resources::AnimationEntry* animation = metadata->FindAnimation(Content::Particles);
		if (animation == nullptr || animation->Graphics == nullptr || animation->Graphics->Texture == nullptr ||
			animation->Graphics->Texture->GetWidth() <= 0 || animation->Graphics->Texture->GetHeight() <= 0) {
			return;
		}
		const Resources::GenericGraphicResource& graphics = *animation->Graphics;
		const std::int32_t paletteOffset =
			(graphics.HasFlag(Resources::GenericGraphicResourceFlags::Indexed) ? std::int32_t(animation->PaletteOffset) : -1);
		const std::int32_t firstFrame = (upgraded ? UpgradedFirstFrame : 0);
		const bool shown = (PreferencesCache::ParticleQuality != 0);
		Vorn::RandomGenerator& random = Vorn::Random();

		auto piece = [&](Tiles::DestructibleDebris& debris) {
			debris.Depth = layer;
			debris.Elasticity = Elasticity;
			debris.DiffuseTexture = graphics.Texture.get();
			debris.PaletteOffset = paletteOffset;
			setTextureRect(debris, graphics, firstFrame + (random.NextBool() ? 1 : 0));
		};

		const float ringRadius = RingRadius + RingRadiusGrowth * phase;
		const float ringSize = RingPieceSize + RingPieceGrowth * phase;
		for (std::int32_t i = 0; i < RingPieces; i++) {
			float angle = RingSpacing * float(i) + RingTurn * phase;
			if (facingLeft) {
				angle = -angle;
			}
			Tiles::DestructibleDebris debris;
			piece(debris);
			debris.PosX = position.X + std::cos(angle) * ringRadius;
			debris.PosY = position.Y + std::sin(angle) * ringRadius;
			debris.SizeX = ringSize;
			debris.SizeY = ringSize;
			debris.Scale = 1.0f;
			debris.ScaleSpeed = RingFade;
			debris.Angle = angle;
			debris.Alpha = 1.0f;
			debris.AlphaSpeed = RingFade;
			debris.Time = RingTime;
			debris.CollisionAction = 0;
			if (shown) {
				tileMap->AddDebris(debris);
			}
		}

		for (std::int32_t i = 0; i < Sparks; i++) {
			// In this order, then the frame's bit.
			const float direction = random.FastFloatRange(0.0f, 2.0f * std::numbers::pi_v<float>);
			const float speed = random.FastFloatRange(0.6f, 2.4f);
			const float size = random.FastFloatRange(2.0f, 3.5f);
			const float alphaSpeed = random.FastFloatRange(-0.07f, -0.04f);
			const float angleSpeed = random.FastFloatRange(-0.3f, 0.3f);
			Tiles::DestructibleDebris debris;
			piece(debris);
			const float cx = std::cos(direction);
			const float cy = std::sin(direction);
			const float radius = SparkRadius + RingRadiusGrowth * phase;
			debris.PosX = position.X + cx * radius;
			debris.PosY = position.Y + cy * radius;
			debris.SizeX = size;
			debris.SizeY = size;
			debris.SpeedX = cx * speed;
			debris.SpeedY = cy * speed;
			debris.AccelerationX = SparkDrag * debris.SpeedX;
			debris.AccelerationY = SparkDrag * debris.SpeedY;
			debris.Scale = 1.0f;
			debris.ScaleSpeed = SparkShrink;
			debris.Angle = direction;
			debris.AngleSpeed = angleSpeed;
			debris.Alpha = 1.0f;
			debris.AlphaSpeed = alphaSpeed;
			debris.Time = SparkTime;
			debris.CollisionAction = Tiles::DestructibleDebris::Additive;
			if (shown) {
				tileMap->AddDebris(debris);
			}
		}
	}

	void ElectroShot::OnUpdateHitbox()
	{
		UpdateHitbox(BoxSize, BoxSize);
	}

	void ElectroShot::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		if (IsShown()) {
			EmitLight(lights, 0.4f + 0.016f * _phase, 0.2f + 0.02f * _phase, 0.0f, 12.0f + 0.4f * _phase);
		}
	}

	void ElectroShot::OnEmitPrimaryLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		static_cast<void>(lights);
	}

	WeaponType ElectroShot::GetWeaponType()
	{
		return WeaponType::Electro;
	}

	void ElectroShot::OnRicochet() {}
}
