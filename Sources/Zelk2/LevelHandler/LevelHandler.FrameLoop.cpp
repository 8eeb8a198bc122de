// The level's frame: what runs before the scene graph updates the actors (music upkeep, input, the
// level change's countdown, the active region with its generators, weather, the boss's end) and
// after it (the collision pass, cameras, rumble, the audio listener, the level's time).

#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Zelk2/LevelHandler/CommonContent.h"
#include "Zelk2/UI/InGameConsole.h"

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Audio/AudioStreamPlayer.h"
#include "Vorn/Audio/IAudioDevice.h"
#include "Vorn/Application.h"
#include "Vorn/Base/Random.h"
#include "Vorn/Graphics/IGfxDevice.h"
#include "Vorn/Graphics/RenderFrame.h"
#include "Vorn/Graphics/Viewport.h"
#include "Vorn/Input/IInputManager.h"
#include "Vorn/ServiceLocator.h"
#include "Zelk2/Actors/Bosses/BossBase.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Events/EventMap.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Rendering/PlayerViewport.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/LevelHandler/SplitscreenAudioPlayer.h"
#include "Zelk2/Tiles/TileMap.h"
#include "Zelk2/UI/ControlScheme.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;

namespace Zelk2
{
	namespace
	{
		/** Event tiles this far from a player's tile become actors... */
		constexpr std::int32_t SpawnDistance = 26;
		/** ...and event actors whose spawn tile is this far stay alive. */
		constexpr std::int32_t KeepDistance = 30;
		/** Pixels a view keeps actors alive beyond its edges. */
		constexpr float ViewMargin = 32.0f;
		/** The drawing depth of actors made by the active region and by generators. */
		constexpr std::int32_t EventActorDepth = 510;
		/** A generator's delay counts seconds of 60 frames. */
		constexpr float GeneratorDelayFrames = 60.0f;
		/** Frames a weather particle flies before it fades. */
		constexpr float WeatherParticleLife = 180.0f;
		/** A rumble step shorter than this many milliseconds is not worth starting. */
		constexpr std::int32_t RumbleMinimumMilliseconds = 10;
		/** The strengths of the reduced rumble preference. */
		constexpr float ReducedRumbleFactor = 0.666f;
		// The low seven bits give the kind of weather; the outdoors flag is tested separately.
		constexpr std::uint8_t WeatherKindMask = 0x7F;
		constexpr std::uint8_t WeatherRain = 3;

		/** A rectangle of tiles, edges included. */
		struct TileBox
		{
			std::int32_t L, T, R, B;

			// Both edges count, so a spawn box of 26 tiles each way is 53 tiles wide.
			bool Contains(std::int32_t x, std::int32_t y) const noexcept
			{
				return x >= L && x <= R && y >= T && y <= B;
			}
		};

		/**
			The tile a pixel coordinate lies on, dividing towards zero. A position that is not a number, or
			beyond any level, must not reach an integer conversion: it gives a tile no box reaches.
		*/
		std::int32_t tileOf(float pixel) noexcept
		{
			constexpr float limit = 1.0e9f;
			// Written as a negated range test because a NaN fails both comparisons and so lands
			// here too. The value 1 << 30 leaves room to add or subtract the box distances without
			// overflow.
			if (!(pixel >= -limit && pixel <= limit)) {
				return (pixel < 0.0f ? -(1 << 30) : (1 << 30));
			}
			// Pixel 100 is on tile 3 and pixel -40 on tile -1, while -31 to 31 all give tile 0.
			// Spawn positions are divided by 32 in the same way below, so both sides of a box test
			// agree.
			return std::int32_t(pixel) / 32;
		}

		/** The union of two rectangles given as corner and size, sizes made non-negative first. */
		Vorn::Rectf normalized(const Vorn::Rectf& r) noexcept
		{
			Vorn::Rectf n = r;
			if (n.W < 0.0f) {
				// The corner moves while the width is still negative: X = 10 with W = -4 becomes X
				// = 6 with W = 4, the same area.
				n.X += n.W;
				n.W = -n.W;
			}
			if (n.H < 0.0f) {
				n.Y += n.H;
				n.H = -n.H;
			}
			return n;
		}

		// Rectangles that merely touch count as overlapping. Negative sizes would break the test,
		// so the views pass through normalized first.
		bool overlaps(const Vorn::Rectf& a, const Vorn::Rectf& b) noexcept
		{
			return a.X <= b.X + b.W && b.X <= a.X + a.W && a.Y <= b.Y + b.H && b.Y <= a.Y + a.H;
		}
	}

	// An open menu does not pause a level that is not pausable; that level runs on behind it.
	bool LevelHandler::IsPausedByMenu()
	{
		return IsPausable() && _pauseMenu != nullptr;
	}

	// Everything above the IsPausedByMenu check also runs while the menu pauses the level, so
	// music and console stay alive; the steps below it advance the level itself and stop.
	void LevelHandler::OnBeginFrame()
	{
		const float timeMult = Vorn::RenderFrame::GetTimeMult();

		if (_viewportRefreshPending) {
			// Before the scene's update: no viewport the engine walks is replaced under it.
			_viewportRefreshPending = false;
			if (const Vorn::IGfxDevice* device = Vorn::GetApplication().GetGfxDevice()) {
				// The old chain is emptied first, since OnInitializeViewport sets the viewports up
				// anew for the current drawable size.
				Vorn::Viewport::GetChain().clear();
				OnInitializeViewport(device->drawableWidth(), device->drawableHeight());
			}
		}

		// The level music plays again a second after it stopped by itself.
		if (_musicRestartCountdown > 0) {
			// Counts calls, not scaled time, so timeMult does not affect the wait.
			_musicRestartCountdown--;
			if (_musicRestartCountdown == 0 && _music != nullptr) {
				_music->play();
			}
		} else if (_music != nullptr && _music->state() == Vorn::IAudioPlayer::PlayerState::Stopped) {
			_musicRestartCountdown = MusicRestartFrames;
		}

		if (_console != nullptr) {
			_console->Update(timeMult);
		}
		// Looks at the menu itself rather than IsPausedByMenu: players get no input while it is
		// open, even in a level that keeps running.
		if (_pauseMenu == nullptr) {
			ProcessPlayerInput();
		}

		// When the rush music has played out it is released and the level music takes over again.
		if (_sugarRushMusic != nullptr && _sugarRushMusic->state() == Vorn::IAudioPlayer::PlayerState::Stopped) {
			_sugarRushMusic.reset();
			if (_music != nullptr) {
				_music->play();
			}
		}

		// Drops this list's share of each finished sound, so the list does not grow with each
		// effect played.
		_playingSounds.eraseUnorderedIf([](const std::shared_ptr<Vorn::IAudioPlayer>& sound) {
			return sound->state() == Vorn::IAudioPlayer::PlayerState::Stopped;
		});

		if (IsPausedByMenu()) {
			return;
		}

		if (_nextLevelType != ExitType::None) {
			// The countdown is lowered first, so UpdatePendingLevelChange sees this frame's value.
			_nextLevelTime -= timeMult;
			UpdatePendingLevelChange();
		}

		UpdateActiveRegion(timeMult);

		// The outdoors bit alone is no weather.
		if ((std::uint8_t(_weatherType) & WeatherKindMask) != 0 && PreferencesCache::ParticleQuality != 0 && !ContentResolver::Get().IsHeadless()) {
			UpdateWeatherParticles(timeMult);
		}

		if (_activeBoss != nullptr && _activeBoss->_hitPoints < 1) {
			// Released before the level change begins, so the defeat is acted on once and not
			// again in the next frame.
			_activeBoss.reset();
			BeginLevelChange(nullptr, ExitType::Boss, {});
		}
	}

	// Works in a fixed order: far actors are retired, tiles near players are activated, the first
	// checkpoint is saved, then generators run. Generators come last because they act on tiles
	// that the earlier steps have switched on or off.
	void LevelHandler::UpdateActiveRegion(float timeMult)
	{
		if (_eventMap == nullptr) {
			return;
		}
		Events::EventMap& eventMap = *_eventMap;
		const std::int32_t width = eventMap.GetWidth();
		const std::int32_t height = eventMap.GetHeight();

		// With no players there are no boxes, and actors would be retired for want of one to keep
		// them; the whole step is skipped instead.
		if (!_players.empty()) {
			// Spawn box and keep box of each player, alternately.
			Haxel::Containers::SmallVector<TileBox, 8> boxes;
			for (Player* player : _players) {
				const std::int32_t tx = tileOf(player->_position.X);
				const std::int32_t ty = tileOf(player->_position.Y);
				// Even indices hold spawn boxes and odd ones keep boxes, which the loops below
				// rely on. The four tiles between 26 and 30 stop an actor from being retired and
				// spawned over and over as a player moves about the edge.
				boxes.push_back({tx - SpawnDistance, ty - SpawnDistance, tx + SpawnDistance, ty + SpawnDistance});
				boxes.push_back({tx - KeepDistance, ty - KeepDistance, tx + KeepDistance, ty + KeepDistance});
			}
			Haxel::Containers::SmallVector<Vorn::AABBf, 4> views;
			// Without a screen there are no views to consult, and distance to the players alone
			// decides.
			if (!ContentResolver::Get().IsHeadless()) {
				for (const std::unique_ptr<Rendering::PlayerViewport>& viewport : _viewports) {
					const float halfWidth = float(viewport->GetTargetSize().X) * 0.5f + ViewMargin;
					const float halfHeight = float(viewport->GetTargetSize().Y) * 0.5f + ViewMargin;
					views.push_back(Vorn::AABBf(viewport->_focus.X - halfWidth, viewport->_focus.Y - halfHeight, viewport->_focus.X + halfWidth,
						viewport->_focus.Y + halfHeight));
				}
			}

			// Event actors far from every player and out of every view are retired; their tile may spawn again.
			for (const std::shared_ptr<ActorBase>& actor : _actors) {
				if (!actor->GetState(ActorState::FromEventTile | ActorState::FromGenerator)) {
					continue;
				}
				// The distance is measured from where the actor was activated, not from where it
				// is now; one that wandered off can still be kept by the view test on its current
				// bounds.
				const std::int32_t sx = actor->_activationPos.X / 32;
				const std::int32_t sy = actor->_activationPos.Y / 32;
				bool keep = false;
				for (std::size_t i = 1; i < boxes.size() && !keep; i += 2) {
					keep = boxes[i].Contains(sx, sy);
				}
				for (std::size_t i = 0; i < views.size() && !keep; i++) {
					keep = actor->_frameBounds.Overlaps(views[i]);
				}
				// The actor itself can refuse, for instance in the middle of something that must
				// finish.
				if (keep || !actor->CanBeDeactivated()) {
					continue;
				}
				if (actor->GetState(ActorState::FromGenerator)) {
					eventMap.ResetGenerator(actor->_eventTile.X, actor->_eventTile.Y);
				}
				eventMap.DeactivateEvent(actor->_eventTile.X, actor->_eventTile.Y);
				// Just marked here, because the list is being walked; UpdateActorTree takes it out
				// at the end of the frame.
				actor->SetState(ActorState::Destroyed, true);
			}

			// A tile is marked active before its actor spawns: spawning may write event tiles.
			const auto activate = [this, &eventMap](Events::EventMap::EventTile& tile, std::int32_t tx, std::int32_t ty) {
				tile.IsEventActive = 1;
				if (tile.Type == EventType::Weather) {
					// Weather tiles change the level's weather and make no actor. A generator's
					// marker is merely flagged active, which the generator loop below reads.
					SetWeather(WeatherType(tile.Params[0]), tile.Params[1]);
				} else if (tile.Type != GeneratorEventMarker) {
					eventMap.ActivateEventTile(tile, tx, ty, ActorState::FromActiveRegion, EventActorDepth);
				}
			};
			// Takes the spawn boxes alone. Where two players' boxes overlap, a tile activated for
			// the first is no longer inactive for the second.
			for (std::size_t i = 0; i < boxes.size(); i += 2) {
				const TileBox& box = boxes[i];
				eventMap.ForEachInactiveTile(box.L, box.T, box.R, box.B, activate);
				if (width > 0) {
					const std::size_t offGridCount = eventMap.GetOffGridCount();
					for (std::size_t k = 0; k < offGridCount; k++) {
						const Vorn::Vector2i pos = eventMap.GetOffGridPosition(k);
						if (!box.Contains(pos.X / 32, pos.Y / 32)) {
							continue;
						}
						// Events off the grid are kept in extra rows below the map, counted row by
						// row: with a width of 100 and a height of 50, index 205 is column 5 of
						// row 52. The box test above uses their real pixel position instead.
						const std::int32_t tx = std::int32_t(k % std::size_t(width));
						const std::int32_t ty = height + std::int32_t(k / std::size_t(width));
						Events::EventMap::EventTile* tile = eventMap.GetEventTile(tx, ty);
						// These tiles do not come through ForEachInactiveTile, so active and empty
						// ones are sorted out here.
						if (tile != nullptr && tile->IsEventActive == 0 && tile->Type != EventType::Empty) {
							activate(*tile, tx, ty);
						}
					}
				}
			}

			// The level's start is its first checkpoint.
			if (!_initialCheckpointSaved) {
				// Saved after the first activation, so tiles near the start are already active by
				// then.
				_initialCheckpointSaved = true;
				eventMap.SaveCheckpoint();
				if (_tileMap != nullptr) {
					_tileMap->SaveCheckpoint();
				}
				CaptureCheckpointState();
			}
		}

		Haxel::Containers::SmallVectorImpl<Events::EventMap::GeneratorInfo>& generators = eventMap.GetGenerators();
		// Indexed, with the size read anew each time, because spawning may add generators during
		// the loop.
		for (std::size_t i = 0; i < generators.size(); i++) {
			Events::EventMap::GeneratorInfo& generator = generators[i];
			const std::int32_t tx = (width > 0 ? std::int32_t(generator.EventPos % std::uint32_t(width)) : 0);
			const std::int32_t ty = (width > 0 ? std::int32_t(generator.EventPos / std::uint32_t(width)) : 0);
			const Events::EventMap::EventTile* tile = eventMap.GetEventTile(tx, ty);
			if (tile == nullptr || tile->IsEventActive == 0) {
				// The delay runs on while the tile is inactive, so a generator may be ready the
				// moment its tile becomes active.
				generator.TimeLeft -= timeMult;
				continue;
			}
			if (generator.SpawnedActor != nullptr) {
				// A living actor blocks the generator and its delay stands still. The delay
				// therefore runs from the actor's death: the first frame afterwards lets go of it,
				// and later frames count down in the branch below.
				if (generator.SpawnedActor->_hitPoints >= 1) {
					continue;
				}
				if (generator.TimeLeft > 0.0f) {
					generator.TimeLeft -= timeMult;
					generator.SpawnedActor.reset();
					continue;
				}
			} else if (generator.TimeLeft > 0.0f) {
				generator.TimeLeft -= timeMult;
				continue;
			}

			// A delay of 3 gives 180 frames. It is set before the spawn, so a spawn that yields
			// nothing is also tried again after the full delay.
			generator.TimeLeft = float(generator.Delay) * GeneratorDelayFrames;
			// The middle of the tile: column 2 gives 2 * 32 + 16 = 80. An event in the extra rows
			// has no such place on the map and takes its stored position instead.
			Vorn::Vector2i pos(tx * 32 + 16, ty * 32 + 16);
			if (ty >= height) {
				const std::size_t k = std::size_t(ty - height) * std::size_t(width) + std::size_t(tx);
				if (k < eventMap.GetOffGridCount()) {
					pos = eventMap.GetOffGridPosition(k);
				}
			}
			// Copies: spawning may add generators' tiles and move the list.
			const EventType type = generator.Type;
			std::uint8_t params[EventParameterSize];
			std::copy(std::begin(generator.EventParams), std::end(generator.EventParams), params);
			std::shared_ptr<ActorBase> actor = GetEventSpawner()->SpawnEventWithState(type, params, ActorState::FromGenerator,
				Vorn::Vector3i(pos.X, pos.Y, EventActorDepth));
			// Goes through the index, as the reference taken above may no longer be valid after
			// the spawn. The generator keeps its own share of the actor, so its hit points can
			// still be read once the level has dropped it.
			generators[i].SpawnedActor = actor;
			if (actor != nullptr) {
				AddActor(std::move(actor));
			}
		}
	}

	void LevelHandler::UpdateWeatherParticles(float timeMult)
	{
		if (_tileMap == nullptr || _commonResources == nullptr) {
			return;
		}
		// Views that overlap share their particles.
		Haxel::Containers::SmallVector<Vorn::Rectf, 4> views;
		for (const std::unique_ptr<Rendering::PlayerViewport>& viewport : _viewports) {
			const Vorn::Rectf rect = normalized(viewport->GetCullingRect());
			bool merged = false;
			for (Vorn::Rectf& view : views) {
				if (overlaps(view, rect)) {
					// The view grows to the smallest rectangle around both: spans 0 to 720 and 300
					// to 1020 become 0 to 1020.
					const float left = std::min(view.X, rect.X);
					const float top = std::min(view.Y, rect.Y);
					const float right = std::max(view.X + view.W, rect.X + rect.W);
					const float bottom = std::max(view.Y + view.H, rect.Y + rect.H);
					view = Vorn::Rectf(left, top, right - left, bottom - top);
					merged = true;
					break;
				}
			}
			if (!merged) {
				views.push_back(rect);
			}
		}

		const std::uint8_t kind = std::uint8_t(_weatherType) & WeatherKindMask;
		const bool outdoors = (std::uint8_t(_weatherType) & std::uint8_t(WeatherType::OutdoorsOnly)) != 0;
		const Resources::AnimationEntry* animation = _commonResources->FindAnimation(kind == WeatherRain ? CommonContent::Rain : CommonContent::Snow);
		if (animation == nullptr || animation->Graphics == nullptr) {
			return;
		}
		const Resources::GenericGraphicResource& graphics = *animation->Graphics;
		const float rate = (PreferencesCache::ParticleQuality == 1 ? float(_weatherIntensity) * 0.5f : float(_weatherIntensity));
		// An intensity of 5 at quality 1 with a timeMult of 1 gives 2.5, cut to 2 particles for
		// each view. At least one is made, and the clamp keeps the conversion to an integer in
		// range.
		const std::int32_t count = std::max(1, std::int32_t(std::clamp(rate * timeMult, 0.0f, 65536.0f)));
		Vorn::RandomGenerator& random = Vorn::Random();

		for (const Vorn::Rectf& view : views) {
			for (std::int32_t i = 0; i < count; i++) {
				Tiles::DestructibleDebris debris;
				// Outdoors each particle stops on tiles; otherwise about 70 percent do and the
				// rest keep the default action.
				if (outdoors || random.NextFloat() <= 0.7f) {
					debris.CollisionAction = Tiles::DestructibleDebris::StopOnTiles;
				}
				// Spread over three times the view in each direction: a view from 0 to 720 gets
				// particles from -720 to 1440, so some drift in from outside and a moving camera
				// does not meet an empty edge.
				debris.PosX = view.X - view.W + 3.0f * view.W * random.NextFloat();
				debris.PosY = view.Y - view.H + 3.0f * view.H * random.NextFloat();
				// One number from 0.4 to 1.1 sets size, depth (480 to 620) and speed together, so
				// larger particles also move faster.
				const float scale = 0.4f + 0.7f * random.NextFloat();
				debris.Scale = scale;
				debris.Depth = std::uint16_t(400 + std::int32_t(200.0f * scale));

				// A negative frame count is raised to 0, as it would turn into a huge unsigned
				// bound.
				const std::int32_t frame = animation->FrameOffset + std::int32_t(random.Next(0, std::uint32_t(std::max(animation->FrameCount, 0))));
				const Vorn::Recti source = graphics.GetFrameRect(frame);
				debris.SizeX = float(source.W);
				debris.SizeY = float(source.H);
				if (!graphics.Frames.empty()) {
					// A frame index outside the table falls back to the first entry's offsets.
					const Resources::FrameEntry& entry = (frame >= 0 && std::size_t(frame) < graphics.Frames.size() ? graphics.Frames[std::size_t(frame)]
																												  : graphics.Frames[0]);
					// Half the difference between this frame's size and the full frame, plus its
					// offset: a width of 10 in a frame of 16 with an offset of 3 gives -3 + 3 = 0.
					debris.PivotX = float(source.W - graphics.FrameSize.X) * 0.5f + float(entry.OffsetX);
					debris.PivotY = float(source.H - graphics.FrameSize.Y) * 0.5f + float(entry.OffsetY);
				}
				if (graphics.Texture != nullptr) {
					const float textureWidth = float(graphics.Texture->GetWidth());
					const float textureHeight = float(graphics.Texture->GetHeight());
					// Guards the divisions below, which turn the frame's pixels into fractions of
					// the texture.
					if (textureWidth > 0.0f && textureHeight > 0.0f) {
						debris.TexScaleX = float(source.W) / textureWidth;
						debris.TexBiasX = float(source.X) / textureWidth;
						debris.TexScaleY = float(source.H) / textureHeight;
						debris.TexBiasY = float(source.Y) / textureHeight;
					}
				}
				debris.DiffuseTexture = graphics.Texture.get();
				// -1 stands for graphics that are not indexed and so have no palette offset.
				debris.PaletteOffset = (graphics.HasFlag(Resources::GenericGraphicResourceFlags::Indexed) ? std::int32_t(animation->PaletteOffset) : -1);

				if (kind == WeatherRain) {
					debris.SpeedX = (2.2f + 0.5f * random.NextFloat()) * scale;
					debris.SpeedY = (7.6f + 1.0f * random.NextFloat()) * scale;
					// Turns the drop along its own path. The scale is in both speeds and cancels
					// out, so size does not change the slant.
					debris.Angle = std::atan2(debris.SpeedY, debris.SpeedX);
				} else {
					// Snow moves left, at -1.6 to -1.2 before scaling, while rain moves right.
					debris.SpeedX = (0.4f * random.NextFloat() - 1.6f) * scale;
					debris.SpeedY = (3.0f + random.NextFloat()) * scale;
					const float drift = (0.016f * random.NextFloat() - 0.008f) * scale;
					debris.AccelerationX = drift;
					// Points upwards whichever way the flake drifts, working against its fall.
					debris.AccelerationY = -std::fabs(drift);
					debris.Angle = 2.0f * std::numbers::pi_v<float> * random.NextFloat();
					debris.AngleSpeed = 0.02f * debris.SpeedX;
				}
				debris.Alpha = 1.0f;
				debris.Time = WeatherParticleLife;
				debris.Elasticity = 0.8f;
				_tileMap->AddDebris(debris);
			}
		}
	}

	void LevelHandler::OnEndFrame()
	{
		const float timeMult = Vorn::RenderFrame::GetTimeMult();
		const bool headless = ContentResolver::Get().IsHeadless();

		// Taken before the collision pass, so the capture does not include what this frame's
		// collisions change.
		if (_checkpointPending) {
			CaptureCheckpointState();
		}
		if (_tileMap != nullptr) {
			_tileMap->ResetDrawPools();
		}

		if (!IsPausedByMenu()) {
			if (!headless) {
				for (const std::shared_ptr<ActorBase>& actor : _actors) {
					actor->UpdateRenderPosition();
				}
			}
			// Has to come first: it removes destroyed actors and fills the move buffer that
			// ResolveCollisions searches for pairs.
			UpdateActorTree(timeMult);
			ResolveCollisions();
			if (!headless) {
				UpdateRumble(timeMult);
				for (const std::unique_ptr<Rendering::PlayerViewport>& viewport : _viewports) {
					// The cameras move before the listener is placed, since that reads their
					// focus.
					viewport->UpdateCamera(timeMult);
				}
				UpdateAudioListener();
			}
			// Time in scaled frames; it stands still while the menu pauses the level.
			_elapsedFrames += timeMult;
		}

		// The light map starts at each view's ambient light, paused or not.
		if (!headless) {
			for (const std::unique_ptr<Rendering::PlayerViewport>& viewport : _viewports) {
				if (Vorn::Viewport* lighting = viewport->GetLightingViewport()) {
					lighting->SetClearColor(Vorn::Colorf(viewport->_ambientLevel, 0.0f, 0.0f, 1.0f));
				}
			}
		}
	}

	// Merges a gamepad's running effects into one command per frame by taking the highest strength
	// of each motor and the longest time left.
	void LevelHandler::UpdateRumble(float timeMult)
	{
		if (PreferencesCache::GamepadRumble == 0) {
			_activeRumbles.clear();
			return;
		}
		Vorn::IInputManager* input = GetInputManager();
		for (std::int32_t slot = 0; slot < UI::ControlScheme::MaxGamepads; slot++) {
			if (input == nullptr || !input->isJoyPresent(slot)) {
				// Effects of an absent gamepad are dropped, so they do not start up when one is
				// plugged in later.
				_activeRumbles.eraseUnorderedIf([slot](const ActiveRumble& rumble) {
					return rumble.GamepadSlot == slot;
				});
				continue;
			}

			float low = 0.0f, high = 0.0f, left = 0.0f, right = 0.0f, remaining = 0.0f;
			// The strongest keyframe still ahead of each of the slot's effects; a played-out effect goes.
			_activeRumbles.eraseUnorderedIf([&](ActiveRumble& rumble) {
				if (rumble.GamepadSlot != slot) {
					return false;
				}
				const auto& keyframes = rumble.Description->Keyframes;
				const RumbleKeyframe* next = nullptr;
				for (const RumbleKeyframe& keyframe : keyframes) {
					// Expects keyframes in order of time. The strength of the first one still
					// ahead is used as it is, without blending from the one before.
					if (keyframe.Time > rumble.Elapsed) {
						next = &keyframe;
						break;
					}
				}
				if (next == nullptr) {
					return true;
				}
				low = std::max(low, next->LowFrequency);
				high = std::max(high, next->HighFrequency);
				left = std::max(left, next->LeftTrigger);
				right = std::max(right, next->RightTrigger);
				remaining = std::max(remaining, keyframes.back().Time - rumble.Elapsed);
				// Advanced after the strengths are read, so an effect's first frame is taken at
				// its starting time.
				rumble.Elapsed += timeMult;
				return false;
			});

			if (!(remaining > 0.0f)) {
				continue;
			}
			// Frames to milliseconds: 30 frames give 500. The cap keeps a very long effect within
			// integer range.
			const std::int32_t duration = std::int32_t(std::min(remaining, 1.0e6f) * 1000.0f / 60.0f);
			if (duration <= RumbleMinimumMilliseconds) {
				continue;
			}
			if (PreferencesCache::GamepadRumble == 1) {
				low *= ReducedRumbleFactor;
				high *= ReducedRumbleFactor;
				left *= ReducedRumbleFactor;
				right *= ReducedRumbleFactor;
			}
			// Motors and triggers are separate commands, and a pair with no strength is not sent
			// one.
			if (low > 0.0f || high > 0.0f) {
				input->joystickRumble(slot, low, high, std::uint32_t(duration));
			}
			if (left > 0.0f || right > 0.0f) {
				input->joystickRumbleTriggers(slot, left, right, std::uint32_t(duration));
			}
		}
	}

	void LevelHandler::UpdateAudioListener()
	{
		if (_viewports.empty()) {
			return;
		}
		Vorn::IAudioDevice& device = Vorn::ServiceLocator::Get().GetAudioDevice();
		if (_viewports.size() == 1) {
			const Rendering::PlayerViewport& viewport = *_viewports[0];
			const ActorBase* target = viewport.GetTarget();
			// A view without a target counts as standing still.
			const Vorn::Vector2f velocity = (target != nullptr ? target->_velocity : Vorn::Vector2f());
			device.updateListener(Vorn::Vector3f(viewport._focus.X, viewport._focus.Y, 0.0f), Vorn::Vector3f(velocity.X, velocity.Y, 0.0f));
		} else {
			// Split screen: every view hears the sounds near its own camera, each placed relative to the nearest one.
			device.updateListener(Vorn::Vector3f(), Vorn::Vector3f());
			for (const std::shared_ptr<Vorn::IAudioPlayer>& sound : _playingSounds) {
				// Sounds already placed relative to the listener, or by angle, need no conversion
				// to a camera.
				if (sound->isSourceRelative() || sound->hasAngleFlag()) {
					continue;
				}
				// The cast gives null for a player of another kind, whose position is left alone.
				if (auto* splitscreen = static_cast<SplitscreenAudioPlayer*>(sound->CastTo(SplitscreenAudioPlayer::TypeId))) {
					splitscreen->UpdatePosition();
				}
			}
		}
	}
}
