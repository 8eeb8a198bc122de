#pragma once

// The actor core's scene, shared by the headless run that repeats its digest and by the program
// that draws it: a level with a floor, a slope and a wall; an actor that falls, one that bounces,
// one frozen by a Freezer shot and thawed by fire, one that perishes into debris and explosions, and
// five standing actors drawn with the five renderer effects. Everything is driven by the frame
// number, so that the same frames repeat exactly. No test framework here.

#include "../../Resources/Fixtures/MetadataWriter.h"
#include "../../Resources/ImageFileTestSupport.h"
#include "SceneActor.h"
#include "TestShots.h"

#include <Zelk2/Actors/Explosion.h>
#include <Zelk2/Actors/Weapons/ShotBase.h>
#include <Zelk2/LevelHandler/ILevelHandler.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ActorScene
{
	/** The level's rows: '#' solid, '/' a slope rising to the right, '.' empty. */
	inline std::vector<std::string> levelRows()
	{
		return {
			"..................",
			"..................",
			"..................",
			"..................",
			"..............#...",
			".............##...",
			"............/##...",
			"##################",
		};
	}

	/** The metadata path of the scene's actors and their animation state. */
	inline constexpr const char* MetadataPath = "Test/Scene";
	inline constexpr std::int32_t SceneState = 1;
	/** The frames the scene runs. */
	inline constexpr std::int32_t Frames = 240;
	/** The frame at which the standing actors have shown their effects long enough to be drawn. */
	inline constexpr std::int32_t CaptureFrame = 30;

	/** The actors of the scene, made by Start() and driven by Step(). */
	struct Actors
	{
		std::shared_ptr<SceneActor> Faller, Bouncer, Frozen, Perisher;
		std::array<std::shared_ptr<SceneActor>, 5> Effects;
	};

	/** Activates an actor of class `T` at (x, y) with `params`. */
	template<class T>
	std::shared_ptr<T> make(Zelk2::ILevelHandler& level, float x, float y, std::vector<std::uint8_t> params = {})
	{
		params.resize(Zelk2::EventParameterSize, 0);
		std::shared_ptr<T> actor = std::make_shared<T>();
		Zelk2::Actors::ActorActivationDetails details;
		details.Level = &level;
		details.Position = Vorn::Vector3i(std::int32_t(x), std::int32_t(y), 500);
		details.EventParams = params.data();
		actor->Initialize(details);
		return actor;
	}

	/** The same, added to `level`. */
	template<class T>
	std::shared_ptr<T> place(Zelk2::ILevelHandler& level, float x, float y, std::vector<std::uint8_t> params = {})
	{
		std::shared_ptr<T> actor = make<T>(level, x, y, std::move(params));
		level.AddActor(actor);
		return actor;
	}

	/** A shot of 8 × 8 pixels tested by its box, standing still. */
	template<class T>
	std::shared_ptr<T> shoot(Zelk2::ILevelHandler& level, float x, float y, float timeLeft)
	{
		std::shared_ptr<T> shot = make<T>(level, x, y);
		shot->_timeLeft = timeLeft;
		shot->SetState(Zelk2::Actors::ActorState::Gravity, false);
		shot->SetState(Zelk2::Actors::ActorState::BoxOnlyCollisions, true);
		shot->_hitbox = Vorn::AABBf(x - 4.0f, y - 4.0f, x + 4.0f, y + 4.0f);
		level.AddActor(shot);
		return shot;
	}

	/** The scene's first actors, placed in a level just started. */
	inline Actors Start(Zelk2::ILevelHandler& level)
	{
		Actors actors;
		actors.Faller = place<SceneActor>(level, 40.0f, 30.0f, {1});
		actors.Bouncer = place<SceneActor>(level, 90.0f, 40.0f, {1});
		actors.Bouncer->_restitution = 0.6f;
		actors.Bouncer->_velocity = Vorn::Vector2f(2.5f, 0.0f);
		actors.Frozen = place<SceneActor>(level, 200.0f, 150.0f, {1});
		actors.Perisher = place<SceneActor>(level, 260.0f, 150.0f, {1});
		actors.Perisher->_hitPoints = 3;
		for (std::size_t i = 0; i < actors.Effects.size(); i++) {
			actors.Effects[i] = place<SceneActor>(level, 40.0f + 48.0f * float(i), 60.0f, {1});
			actors.Effects[i]->SetState(Zelk2::Actors::ActorState::Gravity | Zelk2::Actors::ActorState::ActorCollisions, false);
			actors.Effects[i]->_renderer._paused = true;
			actors.Effects[i]->_renderer.SetRendererType(Zelk2::Actors::RendererType(i));
		}
		return actors;
	}

	/**
		Hands `write` (relative content path, bytes) the scene's sheet and metadata: one frame of 32 × 32
		whose body (20 × 24, palette index 30, with a band of index 40) leaves a margin the outline shows
		in, its hotspot at (16, 16), a hitbox of 16 × 24.
	*/
	template<class Write>
	void WriteContent(Write&& write)
	{
		ImageFileTesting::Aura aura;
		aura.frameWidth = 32;
		aura.frameHeight = 32;
		aura.columns = 1;
		aura.rows = 1;
		aura.frameCount = 1;
		aura.hotspot[0] = 16;
		aura.hotspot[1] = 16;
		aura.pixels.assign(32 * 32, 0);
		for (int y = 4; y < 28; y++) {
			for (int x = 6; x < 26; x++) {
				aura.pixels[std::size_t(y * 32 + x)] = std::uint8_t(y >= 12 && y < 16 ? 40 : 30);
			}
		}
		write("Animations/Test/Scene.aura", aura.bytes());
		Fixtures::MetadataFile metadata;
		metadata.boundingBox = "[16, 24]";
		Fixtures::MetadataAnimation idle;
		idle.name = "Idle";
		idle.path = Fixtures::MetadataWriter::Quote("Test/Scene.aura");
		idle.states = "[1]";
		idle.frameRate = "10";
		metadata.animations = {idle};
		write("Metadata/Test/Scene.res", Fixtures::MetadataWriter::Write(metadata));
		// The explosions: every kind a play-once animation of the same sheet, a quarter of a second long.
		Fixtures::MetadataFile explosions;
		for (int kind = 1; kind <= 18; kind++) {
			Fixtures::MetadataAnimation animation = idle;
			animation.name = "Kind" + std::to_string(kind);
			animation.states = "[" + std::to_string(kind) + "]";
			animation.frameRate = "20";
			animation.flags = "1";
			explosions.animations.push_back(animation);
		}
		write("Metadata/Common/Explosions.res", Fixtures::MetadataWriter::Write(explosions));
	}

	using Fixtures::FreezerShot;
	using Fixtures::ToasterShot;

	/** What happens at the start of frame `frame` (counted from 0 after Start()). */
	inline void Step(Zelk2::ILevelHandler& level, Actors& actors, std::int32_t frame)
	{
		switch (frame) {
			case 20: {
				// A Freezer shot on the standing actor: the collision pass freezes it.
				shoot<FreezerShot>(level, actors.Frozen->_position.X, actors.Frozen->_position.Y - 8.0f, 30.0f);
				break;
			}
			case 50:
				actors.Perisher->DecreaseHealth(1);
				break;
			case 70: {
				// Fire thaws the frozen actor on its next update.
				auto fire = shoot<ToasterShot>(level, actors.Frozen->_position.X, actors.Frozen->_position.Y - 8.0f, 2.0f);
				actors.Frozen->HandleFreezeCollision(fire.get());
				break;
			}
			case 90:
				// Killed by a thrown something: pieces thrown its way, an explosion and a pulse of light.
				actors.Perisher->DecreaseHealth(5);
				break;
			default: break;
		}
	}
}
