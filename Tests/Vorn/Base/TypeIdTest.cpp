// The type query the macro writes: a class answers its own id and its bases' ids, each pointing at
// the part of the object that is of that class, and null for any other id.

#include <Vorn/Base/TypeId.h>

#include <gtest/gtest.h>

namespace
{
	class Shape
	{
	public:
		VORN_TYPE_ID(CastTo, 0x1111111111111111ull)
		virtual ~Shape() = default;
		int shapeField = 1;
	};

	class Named
	{
	public:
		VORN_TYPE_ID(CastTo, 0x2222222222222222ull)
		virtual ~Named() = default;
		int nameField = 2;
	};

	class Circle : public Shape
	{
	public:
		VORN_TYPE_ID(CastTo, 0x3333333333333333ull, Shape)
	};

	// Two bases: the second one's part does not start where the object does.
	class NamedCircle : public Circle, public Named
	{
	public:
		VORN_TYPE_ID(CastTo, 0x4444444444444444ull, Circle, Named)
	};

	template<class T, class From>
	T* castTo(From& object)
	{
		return static_cast<T*>(object.CastTo(T::TypeId));
	}
}

TEST(TypeIdTest, EachClassAnswersItsOwnAndItsBasesIds)
{
	NamedCircle object;
	Shape& shape = object;
	EXPECT_EQ(castTo<NamedCircle>(shape), &object);
	EXPECT_EQ(castTo<Circle>(shape), static_cast<Circle*>(&object));
	EXPECT_EQ(castTo<Shape>(shape), &shape);
	Named* named = castTo<Named>(shape);
	ASSERT_EQ(named, static_cast<Named*>(&object));
	EXPECT_EQ(named->nameField, 2);
	// Asked through the second base, the first base's part is found too.
	EXPECT_EQ(castTo<Shape>(*named), &shape);
}

TEST(TypeIdTest, ABaseDoesNotAnswerForItsDerivedClassesOrStrangers)
{
	Circle circle;
	EXPECT_EQ(castTo<NamedCircle>(circle), nullptr);
	EXPECT_EQ(castTo<Named>(circle), nullptr);
	Shape shape;
	EXPECT_EQ(castTo<Circle>(shape), nullptr);
	EXPECT_EQ(shape.CastTo(0), nullptr);
}
