#include "Zelk2/Actors/Weapons/TNT.h"

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"
#include "Zelk2/Tiles/TileMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Zelk2::Actors::Weapons
{
	namespace
	{
		constexpr std::int32_t TileSize = 32;
		/** Scenery only TNT breaks this close (in each direction) makes the fuse short. */
		constexpr float SceneryProbe = 34.0f;
		/** The bit of the TNT in a weapon-destructible tile's weapon mask. */
		constexpr std::uint16_t TntWeaponBit = 1u << std::uint32_t(WeaponType::TNT);
		/** Each bell restarts the pulse at this scale, which then shrinks by so much a frame, never below 0. */
		constexpr float PulseScale = 5.0f;
		constexpr float PulseShrink = 0.36f;
		/** A fuse phase lasts this many frames: the bell rings at each new one below the warning. */
		constexpr std::int32_t FusePhaseFrames = 16;
		constexpr std::int32_t FirstFusePhase = 12;
		/** After the explosion the light fades and the picture grows. */
		constexpr float ExplodedLight = 0.8f;
		constexpr float LightFade = 0.02f;
		constexpr float ExplodedGrowth = 0.01f;
		constexpr float LightBrightnessShare = 0.6f;
		constexpr float LightRadiusNear = 5.0f;
		constexpr float LightRadiusFar = 120.0f;
		/** Points the owner gets for each destruction step the blast takes on tiles. */
		constexpr std::int64_t ScorePerTile = 50;
		/** Beyond this a pixel coordinate does not reach an integer. */
		constexpr float PixelLimit = 2147483520.0f;

		std::int32_t wholePixels(float value) noexcept
		{
			return (value == value ? std::int32_t(std::clamp(value, -PixelLimit, PixelLimit)) : 0);
		}

		/**
			Whether `charge` lies closer to (x, y) than `radius`. A charge keeps no box for the broad phase
			(it neither collides nor blocks), so its position is measured.
		*/
		bool isWithin(const ActorBase& charge, float x, float y, float radius) noexcept
		{
			const float dx = charge._position.X - x;
			const float dy = charge._position.Y - y;
			return radius * radius > dx * dx + dy * dy;
		}
	}

	void TNT::Preload()
	{
		PreloadMetadata(Content::MetadataPath);
	}

	TNT::TNT() : _fuseTime(0.0f), _lightIntensity(0.0f), _exploded(false), _fusePhase(FirstFusePhase) {}

	TNT::~TNT()
	{
		_bellSound.reset();
		_owner.reset();
	}

	bool TNT::OnHandleCollision(ActorBase* other)
	{
		if (other != nullptr) {
			TNT* charge = other->As<TNT>();
			// A chain: an exploding charge sets off this one soon.
			if (charge != nullptr && charge->_exploded && _fuseTime > CutFuse) {
				_fuseTime = CutFuse;
			}
		}
		// The freezing rules, while the charge is freezable.
		return ActorBase::OnHandleCollision(other);
	}

	bool TNT::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		// It does not fall, is not blocked and is not paired by the collision pass by itself.
		SetState(ActorState::Gravity | ActorState::BlockedBySolids | ActorState::ActorCollisions | ActorState::TileCollisions, false);
		_fuseTime = LongFuse;
		_fusePhase = FirstFusePhase;
		RequestMetadata(Content::MetadataPath);
		SetAnimation(Content::Idle);

		Tiles::TileMap* tileMap = (_level != nullptr ? _level->GetTileMap() : nullptr);
		if (tileMap != nullptr && (tileMap->GetSpriteLayerIndex() == Tiles::TileMap::NoSpriteLayer || IsNearTntScenery())) {
			_fuseTime = ShortFuse;
		}
		return true;
	}

	bool TNT::IsNearTntScenery()
	{
		Tiles::TileMap& tileMap = *_level->GetTileMap();
		const std::int32_t layerIndex = tileMap.GetSpriteLayerIndex();
		const Tiles::TileMapLayer& layer = tileMap.GetLayers()[std::size_t(layerIndex)];
		// Compact tiles are never destructible.
		if (layer.IsCompact || layer.TilePages == nullptr || layer.Width <= 0 || layer.Height <= 0) {
			return false;
		}
		const float widthPx = float(layer.Width) * float(TileSize);
		const float heightPx = float(layer.Height) * float(TileSize);
		const float x = _position.X;
		const float y = _position.Y;
		// Only where the whole box lies inside the map's width, and below it only where the map goes on.
		if (!(x - SceneryProbe >= 0.0f && x + SceneryProbe < widthPx)) {
			return false;
		}
		if (!(y + SceneryProbe < heightPx) && tileMap.GetPitType() == Tiles::TileMap::PitTypeFloor) {
			return false;
		}
		if (!(std::fabs(y) < PixelLimit)) {
			return false;
		}

		const std::int32_t top = std::max(wholePixels(std::min(y - SceneryProbe, heightPx - 2.0f)), 0) / TileSize;
		const std::int32_t bottom = wholePixels(std::min(std::ceil(y + SceneryProbe), heightPx - 1.0f)) / TileSize;
		const std::int32_t left = wholePixels(x - SceneryProbe) / TileSize;
		const std::int32_t right = wholePixels(std::min(std::ceil(x + SceneryProbe), widthPx - 1.0f)) / TileSize;
		const auto& animatedTiles = tileMap.GetAnimatedTiles();
		const std::uint32_t animatedOffset = tileMap.GetAnimatedTilesOffset();
		for (std::int32_t ty = top; ty <= bottom; ty++) {
			for (std::int32_t tx = left; tx <= right; tx++) {
				const std::uint64_t index = std::uint64_t(ty) * std::uint64_t(layer.Width) + std::uint64_t(tx);
				if (ty < 0 || tx < 0 || index >= layer.TileCount) {
					continue;
				}
				const Tiles::LayerTile* tile = tileMap.GetTile(layerIndex, index);
				if (tile == nullptr) {
					continue;
				}
				const bool tntWall = (tile->DestructType == Tiles::TileDestructType::Weapon && (tile->TileParams & TntWeaponBit) != 0);
				if (!tntWall && tile->DestructType != Tiles::TileDestructType::Special) {
					continue;
				}
				std::int32_t frames = 0;
				if (tile->DestructAnimation >= 0 && std::uint32_t(tile->DestructAnimation) >= animatedOffset &&
					std::uint32_t(tile->DestructAnimation) - animatedOffset < animatedTiles.size()) {
					frames = std::int32_t(animatedTiles[std::uint32_t(tile->DestructAnimation) - animatedOffset].Frames.size());
				}
				const bool whole = (frames > 0 ? tile->DestructFrameIndex < frames - 2 : tile->DestructFrameIndex < 1);
				if (whole) {
					return true;
				}
			}
		}
		return false;
	}

	void TNT::OnUpdate(float timeMult)
	{
		ActorBase::OnUpdate(timeMult);

		if (_fuseTime > 0.0f) {
			BurnFuse(timeMult);
		} else if (_exploded) {
			_lightIntensity -= LightFade * timeMult;
			const Vorn::Vector2f& scale = _renderer.GetScale();
			_renderer.SetScale(Vorn::Vector2f(scale.X + ExplodedGrowth * timeMult, scale.Y + ExplodedGrowth * timeMult));
		} else {
			// The first update that begins with the fuse burnt down.
			Explode();
		}
	}

	void TNT::BurnFuse(float timeMult)
	{
		_fuseTime -= timeMult;

		if (_fuseTime > CutFuse && _level != nullptr) {
			bool found = false;
			_level->ForEachActorInRadius(_position.X, _position.Y, TargetRadius, [this, &found](ActorBase* actor) {
				if (actor->IsWeaponTarget(this)) {
					found = true;
					return false;
				}
				return true;
			});
			if (found) {
				_fuseTime = CutFuse;
			}
		}

		if (_fuseTime < WarningFuse) {
			// Kept inside the int32 range; a fuse this low is burnt through anyway.
			const std::int32_t phase = std::int32_t(std::max(_fuseTime, -float(FusePhaseFrames))) / FusePhaseFrames;
			if (phase != _fusePhase) {
				_fusePhase = phase;
				_renderer.SetScale(PulseScale);
				if (_bellSound == nullptr) {
					_bellSound = PlaySfxAtPosition(Content::Bells[Vorn::Random().NextBool() ? 1 : 0], 1.0f);
				} else if (!_bellSound->isPlaying()) {
					_bellSound->play();
				}
			}
			const Vorn::Vector2f& scale = _renderer.GetScale();
			const float shrink = PulseShrink * timeMult;
			_renderer.SetScale(Vorn::Vector2f(std::max(scale.X - shrink, 0.0f), std::max(scale.Y - shrink, 0.0f)));
		}
	}

	void TNT::Explode()
	{
		_exploded = true;
		_lightIntensity = ExplodedLight;
		// The charge ends when its explosion has played, at once when it has none; the blast goes on all the same.
		SetUncancellableTransition(Content::Explosion, [this]() { Perish(); });
		_renderer.SetScale(1.0f);
		PlaySfxAtPosition(Content::Explode, 1.0f);
		if (_level == nullptr) {
			return;
		}

		const float x = _position.X;
		const float y = _position.Y;
		_level->ForEachActorInRadius(x, y, BlastRadius, [this](ActorBase* actor) {
			actor->OnHandleCollision(this);
			return true;
		});
		// The radius query finds only actors that take part in collisions, which a charge does not: the
		// charges near are visited here, so that they go off too. One that does take part was visited already.
		Haxel::Containers::SmallVector<TNT*, 8> charges;
		for (const std::shared_ptr<ActorBase>& actor : _level->GetActors()) {
			TNT* charge = actor->As<TNT>();
			if (charge != nullptr && charge != this && !charge->GetState(ActorState::Destroyed | ActorState::ActorCollisions) &&
				isWithin(*charge, x, y, BlastRadius)) {
				charges.push_back(charge);
			}
		}
		for (TNT* charge : charges) {
			if (!charge->GetState(ActorState::Destroyed)) {
				charge->OnHandleCollision(this);
			}
		}

		Tiles::TileMap* tileMap = _level->GetTileMap();
		if (tileMap != nullptr) {
			Tiles::TileCollisionParams params;
			params.DestructType = Tiles::TileDestructType::Weapon | Tiles::TileDestructType::Special | Tiles::TileDestructType::IgnoreSolidTiles;
			params.UsedWeaponType = WeaponType::TNT;
			params.WeaponStrength = SceneryStrength;
			static_cast<void>(tileMap->IsBoxFree(Vorn::AABBf(x - SceneryReach, y - SceneryReach, x + SceneryReach, y + SceneryReach), params));
			if (params.TilesDestroyed > 0 && _owner != nullptr) {
				if (Player* player = _owner->As<Player>()) {
					player->AddScore(std::int32_t(std::min<std::int64_t>(std::int64_t(params.TilesDestroyed) * ScorePerTile, std::numeric_limits<std::int32_t>::max())));
				}
			}
		}
	}

	void TNT::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		if (_lightIntensity > 0.0f) {
			LightEmitter& light = lights.emplace_back();
			light.Pos = _position;
			light.Intensity = _lightIntensity;
			light.Brightness = LightBrightnessShare * _lightIntensity;
			light.RadiusNear = LightRadiusNear;
			light.RadiusFar = LightRadiusFar;
		}
	}
}
