#pragma once

// The header every engine object starts with: what kind of object it is and a process-wide id.
// Textures, shaders, scene nodes and audio objects share one counter, so ids are unique across all
// of them and never reused.

#include <cstdint>

namespace Vorn
{
	/** The 32-bit object type code of the engine's object header. */
	enum class ObjectType : std::uint32_t
	{
		Base = 0,
		Texture = 1,
		Shader = 2,
		SceneNode = 3,
		/** A scene node with a render command of its own (sprites, the actors' renderers). */
		DrawableNode = 4,
		/** A drawable that shares the visit order of the node drawn before it. */
		SharedVisitOrderNode = 7,
		/** A node without a render command that takes a visit order all the same. */
		ReservedVisitOrderNode = 8,
		AudioBuffer = 9,
		AudioBufferPlayer = 10,
		AudioStreamPlayer = 11,
	};

	class Object
	{
	public:
		/** Takes the next id from the process-wide counter (thread-safe; the first object gets 1). */
		explicit Object(ObjectType type) noexcept : _type(type), _id(NextObjectId()) {}
		virtual ~Object() = default;

		// A copy would carry the same id; engine objects are never copied.
		Object(const Object&) = delete;
		Object& operator=(const Object&) = delete;

		ObjectType GetObjectType() const noexcept { return _type; }
		std::uint32_t GetObjectId() const noexcept { return _id; }

		/** Increments the process-wide object counter and returns the new value. */
		static std::uint32_t NextObjectId() noexcept;

	protected:
		ObjectType _type;
		std::uint32_t _id;
	};
}
