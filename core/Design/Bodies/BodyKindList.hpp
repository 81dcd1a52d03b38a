#pragma once

// The one list of body kinds: each line names the kind's enumerator and its
// class. BodyKind, the forward declarations, the design's BodyHandle and the
// switch of visitBody are all made from it, so a kind is added here in one
// line and the compiler then names every switch and visit that must handle
// it (docs/adding-a-kind.md has what it cannot name).
//
// The kinds a design's list holds, in the order the list keeps them (and so
// the order of export and of the scene).
#define BRENMOOR_LISTED_BODY_KINDS(X)                                                                                  \
    X(extruded, ExtrudedBody)                                                                                          \
    X(revolved, RevolvedBody)                                                                                          \
    X(lofted, LoftedBody)                                                                                              \
    X(multiLofted, MultiLoftedBody)                                                                                    \
    X(boolean, BooleanBody)                                                                                            \
    X(transformed, TransformedBody)                                                                                    \
    X(componentInstance, ComponentInstanceBody)

// Every body kind: those of the list, then an instance's part, which lives
// only inside its instance.
#define BRENMOOR_BODY_KINDS(X)                                                                                         \
    BRENMOOR_LISTED_BODY_KINDS(X)                                                                                      \
    X(instancePart, InstancePart)
