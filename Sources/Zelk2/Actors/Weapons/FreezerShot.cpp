/*
 * Drives a zero-damage projectile that sheds debris as it flies. Activation takes lifetime, look,
 * size and sound from the upgrade value; each update then moves the shot, counts its lifetime
 * down, lets CountUpdate place it at the gun spot and lastly runs the trail timer. A wall, a
 * bounce and a spent lifetime share one ending, PoofOut. The Destroyed state guards both PoofOut
 * and OnPerish, so that a finished shot does not repeat its effects.
 */
#include "Zelk2/Actors/Weapons/FreezerShot.h"

#include "Vorn/Base/Random.h"
#include "Vorn/Graphics/Texture.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/DestructibleDebris.h"
#include "Zelk2/Tiles/TileCollisionParams.h"
#include "Zelk2/Tiles/TileMap.h"

namespace Zelk2::Actors::Weapons
{
	namespace
	{
		/** An upgraded shot flies faster (the fire function) and so lives shorter. */
		constexpr float NormalTime = 44.0f;
		constexpr float UpgradedTime = 38.0f;
		constexpr float UpgradedFireScale = 1.2f;
		/** A crumb a frame, from up to 8 pixels beside and 3 above or below the shot. */
		constexpr float TrailInterval = 1.0f;
		constexpr float CrumbSpreadX = 8.0f;
		constexpr float CrumbSpreadY = 3.0f;
		constexpr float CrumbScale = 1.2f;
		constexpr float CrumbTime = 300.0f;
	}

	void FreezerShot::Preload()
	{
		PreloadMetadata(Content::MetadataPath);
	}

	FreezerShot::FreezerShot() : _trailTime(1.0f) {}

	FreezerShot::~FreezerShot() = default;

	bool FreezerShot::OnActivated(const ActorActivationDetails& details)
	{
		SetState(ActorState::Freezable | ActorState::Gravity, false);
		SetState(ActorState::BoxOnlyCollisions, true);
		// Missing event parameters give an upgrade value of 0. It is stored before IsUpgraded is
		// asked, as the lifetime, animation, sound and scale below follow that answer.
		_upgrades = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		RequestMetadata(Content::MetadataPath);
		const bool upgraded = IsUpgraded();
		// It freezes, it does no damage.
		_strength = 0;
		_timeLeft = (upgraded ? UpgradedTime : NormalTime);
		SetAnimation(upgraded ? Content::Upgraded : Content::Normal);
		if (upgraded) {
			PlaySfxAtPosition(Content::FireUpgraded, 1.0f);
			_renderer.SetScale(UpgradedFireScale);
		} else {
			PlaySfxAtPosition(Content::Fire, 1.0f);
		}
		return true;
	}

	bool FreezerShot::OnPerish(ActorBase* collider)
	{
		// Tested ahead of the base call, so that a shot already destroyed adds no second
		// explosion.
		if (!GetState(ActorState::Destroyed)) {
			CreatePerishExplosion(PerishExplosion);
		}
		return ShotBase::OnPerish(collider);
	}

	void FreezerShot::OnUpdate(float timeMult)
	{
		Tiles::TileCollisionParams params;
		params.DestructType = Tiles::TileDestructType::Weapon;
		params.Downwards = (_velocity.Y >= 0.0f);
		params.UsedWeaponType = WeaponType::Freezer;
		params.WeaponStrength = 0;
		// On false the rest of the update is skipped: lifetime, update count and trail timer stay
		// as they are.
		if (!MoveSubStepped(params, timeMult, SubStepMode::Plain)) {
			return;
		}

		_timeLeft -= timeMult;
		// At a timeMult of 1 a normal shot goes from 44 to 0 in 44 updates. The return keeps an
		// expired shot from being placed, shown or given another crumb.
		if (_timeLeft <= 0.0f) {
			PoofOut();
			return;
		}

		CountUpdate(Placing::Untested, params);

		// Comes after CountUpdate, so that on the second update the crumb starts from the gun spot
		// and not from the old position.
		_trailTime -= timeMult;
		if (_trailTime > 0.0f) {
			return;
		}
		// Adding the interval instead of resetting the timer keeps the overshoot: at a timeMult of
		// 0.4 it runs 0.6, 0.2, -0.2 and then 0.8. One update adds at most one crumb.
		_trailTime += TrailInterval;
		AddTrailCrumb();
	}

	void FreezerShot::AddTrailCrumb()
	{
		Tiles::TileMap* tileMap = (_level != nullptr ? _level->GetTileMap() : nullptr);
		// A null level also gives a null tile map, so this first test protects the later uses of
		// _level. Y grows downwards, so a water level greater than the shot's Y means the shot is
		// above the water.
		if (tileMap == nullptr || !(_level->GetWaterLevel() > _position.Y) || PreferencesCache::ParticleQuality == 0) {
			return;
		}
		ShownFrame frame;
		if (!GetShownFrame(frame) || frame.Graphics->Texture == nullptr) {
			return;
		}
		const Vorn::Texture& texture = *frame.Graphics->Texture;
		const float textureWidth = float(texture.GetWidth());
		const float textureHeight = float(texture.GetHeight());
		// Both sizes are divisors below.
		if (!(textureWidth > 0.0f && textureHeight > 0.0f)) {
			return;
		}
		Vorn::RandomGenerator& random = Vorn::Random();
		// The same offsets shift the crumb's position and its texel, so its colour matches the
		// spot of the picture it falls from.
		const float rx = random.FastFloatRange(-CrumbSpreadX, CrumbSpreadX);
		const float ry = random.FastFloatRange(-CrumbSpreadY, CrumbSpreadY);

		Tiles::DestructibleDebris debris;
		debris.PosX = _position.X + rx;
		debris.PosY = _position.Y + ry;
		debris.Depth = _renderer.GetLayer();
		debris.SizeX = 1.0f;
		debris.SizeY = 1.0f;
		debris.AccelerationY = _level->GetGravity();
		debris.Scale = CrumbScale;
		debris.Alpha = 1.0f;
		debris.Time = CrumbTime;
		debris.Elasticity = 0.8f;
		// The one texel of the frame at its centre plus the crumb's offset.
		debris.TexScaleX = 1.0f / textureWidth;
		// With a frame at X 32, 16 wide, in a texture 128 wide, an rx of 4 gives (32 + 8 + 4) /
		// 128 = 0.34375.
		debris.TexBiasX = (float(frame.Source.X) + float(frame.Source.W) * 0.5f + rx) / textureWidth;
		debris.TexScaleY = 1.0f / textureHeight;
		debris.TexBiasY = (float(frame.Source.Y) + float(frame.Source.H) * 0.5f + ry) / textureHeight;
		debris.DiffuseTexture = frame.Graphics->Texture.get();
		const bool indexed = frame.Graphics->HasFlag(Resources::GenericGraphicResourceFlags::Indexed);
		// -1 stands for no palette: the graphic is not indexed or there is no animation to take
		// the offset from.
		debris.PaletteOffset = (indexed && _animation != nullptr ? std::int32_t(_animation->PaletteOffset) : -1);
		debris.CollisionAction = Tiles::DestructibleDebris::StopOnTiles;
		tileMap->AddDebris(debris);
	}

	void FreezerShot::OnUpdateHitbox()
	{
		// A box 8 by 8 pixels whose centre lies 2 pixels below the shot's position.
		_hitbox = Vorn::AABBf(_position.X - 4.0f, _position.Y - 2.0f, _position.X + 4.0f, _position.Y + 6.0f);
	}

	void FreezerShot::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		if (IsShown()) {
			EmitLight(lights, 0.8f, 0.2f, 0.0f, 20.0f);
		}
	}

	void FreezerShot::OnHitWall(float timeMult)
	{
		static_cast<void>(timeMult);
		PoofOut();
	}

	WeaponType FreezerShot::GetWeaponType()
	{
		return WeaponType::Freezer;
	}

	void FreezerShot::OnRicochet()
	{
		PoofOut();
	}

	void FreezerShot::PoofOut()
	{
		if (GetState(ActorState::Destroyed)) {
			return;
		}
		PlaySfxAtPosition(Content::WallPoof, 1.0f);
		Perish();
	}
}
