// Actors in the level: joining it, the queries that find them by box and by radius, the free-space
// test of tiles and solid objects, events broadcast to every actor (boss activation and the water
// level among them), the player hooks the level reacts to, and the ice block of a frozen tile.

#include "Zelk2/LevelHandler/LevelHandler.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/PakFile.h"
#include "Vorn/Graphics/SceneNode.h"
#include "Zelk2/Actors/Bosses/BossBase.h"
#include "Zelk2/Actors/Environment/IceBlock.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Solid/SolidObjectBase.h"
#include "Zelk2/Tiles/TileCollisionParams.h"
#include "Zelk2/Tiles/TileMap.h"
#include "Zelk2/UI/HUD.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using Haxel::Containers::StringView;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;

namespace Zelk2
{
	namespace
	{
		/** A box this tall or taller is tested in two parts for an actor with the short tile probe. */
		constexpr float ShortProbeMinimumHeight = 20.0f;
		/** The lower part leaves out the top 10 pixels, but is at least 14 tall; the upper strip is 6 tall. */
		constexpr float ShortProbeCut = 10.0f;
		constexpr float ShortProbeMinimumLower = 14.0f;
		constexpr float ShortProbeUpperStrip = 6.0f;
		/** A warp farther than this moves the camera at once. */
		constexpr float WarpSnapDistance = 250.0f;
		/** Frames an ice block lasts; the depth it is drawn at. */
		constexpr float IceBlockLife = 200.0f;
		constexpr std::int32_t IceBlockDepth = 500;
		/** The longest music name an event's parameters carry. */
		constexpr std::size_t BossMusicNameSize = 16;
		/** Query candidates kept in place before the list spills to the heap. */
		constexpr std::size_t QueryCandidatesInPlace = 64;
	}

	void LevelHandler::AddActor(std::shared_ptr<ActorBase> actor)
	{
		if (actor == nullptr) {
			return;
		}
		ActorBase* added = actor.get();
		if (_rootNode != nullptr) {
			added->_renderer.SetParent(_rootNode.get());
		}
		if (!added->GetState(ActorState::NoTreeProxy)) {
			added->UpdateCollisionAABB();
			CreateActorProxy(added);
		}
		_actors.push_back(std::move(actor));
	}

	void LevelHandler::CreateActorProxy(ActorBase* actor)
	{
		// The tree widens the box by its fat margin and marks the leaf moved.
		const std::int32_t proxy = _collisions.CreateProxy(actor->_frameBounds, actor);
		actor->_treeProxy = proxy;
		if (proxy != Collisions::DynamicTree::NullNode) {
			// The new actor takes part in this frame's pair search.
			_collisionMoveBuffer.push_back(proxy);
		}
	}

	void LevelHandler::ForEachActorInBox(ActorBase* self, const Vorn::AABBf& box, ActorCallback&& callback)
	{
		// The candidates are gathered first: a callback may add actors, and so change the tree.
		Haxel::Containers::SmallVector<ActorBase*, QueryCandidatesInPlace> found;
		_collisions.Query(box, [&](std::int32_t proxy) {
			ActorBase* actor = _collisions.GetActor(proxy);
			if (actor != nullptr && actor != self && actor->GetState(ActorState::ActorCollisions) && !actor->GetState(ActorState::Destroyed) &&
				actor->IsCollidingWith(box)) {
				found.push_back(actor);
			}
			return true;
		});
		for (ActorBase* actor : found) {
			if (!actor->GetState(ActorState::Destroyed) && !callback(actor)) {
				return;
			}
		}
	}

	void LevelHandler::ForEachActorInRadius(float x, float y, float radius, ActorCallback&& callback)
	{
		const float radiusSquared = radius * radius;
		Haxel::Containers::SmallVector<ActorBase*, QueryCandidatesInPlace> found;
		_collisions.Query(Vorn::AABBf(x - radius, y - radius, x + radius, y + radius), [&](std::int32_t proxy) {
			ActorBase* actor = _collisions.GetActor(proxy);
			if (actor == nullptr || !actor->GetState(ActorState::ActorCollisions) || actor->GetState(ActorState::Destroyed)) {
				return true;
			}
			// The nearest point of the actor's box, not its pixels.
			const Vorn::AABBf& bounds = actor->_frameBounds;
			const float dx = std::clamp(x, bounds.L, bounds.R) - x;
			const float dy = std::clamp(y, bounds.T, bounds.B) - y;
			if (radiusSquared > dx * dx + dy * dy) {
				found.push_back(actor);
			}
			return true;
		});
		for (ActorBase* actor : found) {
			if (!actor->GetState(ActorState::Destroyed) && !callback(actor)) {
				return;
			}
		}
	}

	void LevelHandler::ForEachPlayerInBox(const Vorn::AABBf& box, ActorCallback&& callback)
	{
		for (std::size_t i = 0; i < _players.size(); i++) {
			Player* player = _players[i];
			if (player->_frameBounds.Overlaps(box) && !callback(player)) {
				return;
			}
		}
	}

	bool LevelHandler::IsPositionEmpty(ActorBase* self, const Vorn::AABBf& box, Tiles::TileCollisionParams& params, ActorBase** collider)
	{
		if (collider != nullptr) {
			*collider = nullptr;
		}
		if (self != nullptr && self->GetState(ActorState::TileCollisions) && _tileMap != nullptr) {
			const float height = box.B - box.T;
			if (self->GetState(ActorState::ShortTileProbe) && height >= ShortProbeMinimumHeight) {
				// The feet and the head; the middle of a tall box is left to the actor's own movement.
				Vorn::AABBf lower = box;
				lower.T = box.B - std::max(height - ShortProbeCut, ShortProbeMinimumLower);
				if (!_tileMap->IsBoxFree(lower, params)) {
					return false;
				}
				if (!params.Downwards) {
					Vorn::AABBf upper = box;
					upper.B = box.T + ShortProbeUpperStrip;
					if (!_tileMap->IsBoxFree(upper, params)) {
						return false;
					}
				}
			} else if (!_tileMap->IsBoxFree(box, params)) {
				return false;
			}
		}
		if (self == nullptr || !self->GetState(ActorState::BlockedBySolids)) {
			return true;
		}

		ActorBase* blocking = nullptr;
		ForEachActorInBox(self, box, [&](ActorBase* other) {
			if (!other->GetState(ActorState::Solid) || other->GetState(ActorState::Destroyed)) {
				return true;
			}
			if (self->GetState(ActorState::PassThroughKindred) && other->GetState(ActorState::PassThroughKindred)) {
				return true;
			}
			if (self->GetState(ActorState::SolidsFromAboveOnly) && self->_hitbox.B > (other->_hitbox.T + other->_hitbox.B) * 0.5f) {
				return true;
			}
			if (Actors::Solid::SolidObjectBase* solid = other->As<Actors::Solid::SolidObjectBase>(); solid != nullptr && solid->_isOneWay &&
				!params.Downwards) {
				return true;
			}
			if (self->OnHandleCollision(other) || other->OnHandleCollision(self)) {
				return true;
			}
			blocking = other;
			return false;
		});
		if (collider != nullptr) {
			*collider = blocking;
		}
		return blocking == nullptr;
	}

	void LevelHandler::BroadcastTriggeredEvent(ActorBase* initiator, EventType eventType, const std::uint8_t* eventParams)
	{
		if (eventType == EventType::WaterLevel) {
			if (eventParams != nullptr) {
				_waterLevel = float(Events::GetUInt16(eventParams, 0));
			}
		} else if (eventType == EventType::ActivateBoss && _activeBoss == nullptr && _nextLevelType == ExitType::None) {
			for (const std::shared_ptr<ActorBase>& actor : _actors) {
				if (Actors::Bosses::BossBase* boss = actor->As<Actors::Bosses::BossBase>()) {
					_activeBoss = std::shared_ptr<Actors::Bosses::BossBase>(actor, boss);
					break;
				}
			}
			if (_activeBoss == nullptr) {
				LOGW("No boss was found, skipping to the next level");
				BeginLevelChange(nullptr, ExitType::Boss, {});
				return;
			}
			const std::shared_ptr<Actors::Bosses::BossBase> boss = _activeBoss;
			if (boss->OnActivatedBoss()) {
				HandleBossActivated(boss.get(), initiator);
				if (eventParams != nullptr) {
					// At most 16 bytes, shorter when a zero ends it.
					const std::size_t length = std::find(eventParams, eventParams + BossMusicNameSize, std::uint8_t(0)) - eventParams;
					const StringView name(reinterpret_cast<const char*>(eventParams), length);
					// The name comes from the level file: it may name music only inside the content, as the file's own music.
					if (!name.empty() && !Haxel::IO::PakFile::IsSafeRelativePath(name)) {
						LOGW("Boss music \"{}\" lies outside the content folders; the music is left as it is", name);
					} else {
						BeginPlayMusic(name, false, false);
					}
				}
			}
		}

		// By index: an actor may add actors while it handles the event.
		for (std::size_t i = 0; i < _actors.size(); i++) {
			_actors[i]->OnTriggeredEvent(eventType, eventParams);
		}
	}

	bool LevelHandler::HandlePlayerDied(Player* player, ActorBase* collider)
	{
		static_cast<void>(collider);
		if (_activeBoss != nullptr) {
			if (_activeBoss->OnPlayerDied(player)) {
				_activeBoss.reset();
			}
			// The fight starts again from the checkpoints: every other player goes back to its own.
			for (Player* other : _players) {
				if (other == player) {
					continue;
				}
				other->WarpToPosition(other->_checkpointPos, WarpFlags::SkipWarpIn);
				SetAmbientLight(other, other->_checkpointAmbientLight);
			}
		}
		ReturnToCheckpoint(player);
		return true;
	}

	void LevelHandler::HandlePlayerWarped(Player* player, const Vorn::Vector2f& prevPos, WarpFlags flags)
	{
		if ((std::uint32_t(flags) & std::uint32_t(WarpFlags::Fast)) != 0) {
			SnapCameraToPlayer(player, true);
			return;
		}
		const float dx = player->_position.X - prevPos.X;
		const float dy = player->_position.Y - prevPos.Y;
		if (dx * dx + dy * dy > WarpSnapDistance * WarpSnapDistance) {
			SnapCameraToPlayer(player, false);
		}
	}

	void LevelHandler::HandlePlayerCoins(Player* player, std::int32_t prevCount, std::int32_t newCount)
	{
		// Coins are shared; a loss is the losing player's own.
		if (newCount > prevCount) {
			const std::int64_t gained = std::int64_t(newCount) - prevCount;
			for (Player* other : _players) {
				if (other != player) {
					other->_inventory.coins = std::int32_t(std::clamp<std::int64_t>(other->_inventory.coins + gained, INT32_MIN, INT32_MAX));
				}
			}
		}
		if (_hud != nullptr) {
			_hud->ShowCoins(newCount);
		}
	}

	void LevelHandler::HandlePlayerGems(Player* player, std::uint8_t gemType, std::int32_t prevCount, std::int32_t newCount)
	{
		static_cast<void>(player);
		static_cast<void>(prevCount);
		if (_hud != nullptr) {
			_hud->ShowGems(gemType, newCount);
		}
	}

	void LevelHandler::OnTileFrozen(std::int32_t x, std::int32_t y)
	{
		const float fx = float(x);
		const float fy = float(y);
		Actors::Environment::IceBlock* existing = nullptr;
		ForEachActorInBox(nullptr, Vorn::AABBf(fx - 1.0f, fy - 1.0f, fx + 1.0f, fy + 1.0f), [&existing](ActorBase* actor) {
			Actors::Environment::IceBlock* iceBlock = actor->As<Actors::Environment::IceBlock>();
			if (iceBlock == nullptr || actor->GetState(ActorState::Destroyed)) {
				return true;
			}
			existing = iceBlock;
			return false;
		});
		if (existing != nullptr) {
			if (existing->_timeLeft > 0.0f) {
				existing->_timeLeft = IceBlockLife;
			}
			return;
		}

		std::shared_ptr<Actors::Environment::IceBlock> iceBlock = std::make_shared<Actors::Environment::IceBlock>();
		Actors::ActorActivationDetails details;
		details.Level = this;
		details.Position = Vorn::Vector3i(x - 1, y - 2, IceBlockDepth);
		iceBlock->Initialize(details);
		iceBlock->_timeLeft = IceBlockLife;
		AddActor(std::move(iceBlock));
	}
}
