#!/usr/bin/env python3
"""Writes assets/town.json, the default town.

The town is a plus of five walled areas: area 0 in the middle with the soul
house, areas 1 to 4 to the north, east, south and west, each behind a gate in
area 0's wall. Every tuning value of the game lives in the file this writes;
edit the numbers here and run the script again (python3 tools/make_town.py).
"""
import json
import os

HALF = 20.0         # area 0 spans -HALF..HALF on x and z
DEPTH = 36.0        # how far the outer areas reach beyond area 0's wall
GAP = 3.0           # half width of a gate's opening
WALL = 1.0          # wall thickness
WALL_H = 2.5
WALL_COLOR = "#8a8173"

objects = []
templates = []


def comp(type_, **fields):
    d = {"type": type_}
    d.update(fields)
    return d


def box_wall(name, cx, cz, sx, sz, color=WALL_COLOR, height=WALL_H):
    return {"name": name, "position": [cx, height / 2, cz], "scale": [sx, height, sz],
            "components": [comp("Collider", shape="box", layer="Wall"),
                           comp("MeshRenderer", mesh="box", color=color)]}


def segment(name, x0, z0, x1, z1):
    """A wall from (x0, z0) to (x1, z1) along one axis."""
    if z0 == z1:
        return box_wall(name, (x0 + x1) / 2, z0, abs(x1 - x0) + WALL, WALL)
    return box_wall(name, x0, (z0 + z1) / 2, WALL, abs(z1 - z0) + WALL)


# ---- walls ------------------------------------------------------------------
walls = []
H, D = HALF, HALF + DEPTH
# Area 0's four sides, each with a gate opening in its middle.
for side, (ax, az, bx, bz) in {"N": (-H, H, H, H), "S": (-H, -H, H, -H),
                               "E": (H, -H, H, H), "W": (-H, -H, -H, H)}.items():
    if az == bz:
        walls.append(segment(f"Wall0{side}a", ax, az, -GAP - WALL / 2, az))
        walls.append(segment(f"Wall0{side}b", GAP + WALL / 2, az, bx, bz))
    else:
        walls.append(segment(f"Wall0{side}a", ax, az, ax, -GAP - WALL / 2))
        walls.append(segment(f"Wall0{side}b", ax, GAP + WALL / 2, bx, bz))
# The outer areas' own three sides.
walls += [
    segment("Wall1W", -H, H, -H, D), segment("Wall1E", H, H, H, D), segment("Wall1N", -H, D, H, D),
    segment("Wall2N", H, H, D, H), segment("Wall2S", H, -H, D, -H), segment("Wall2E", D, -H, D, H),
    segment("Wall3W", -H, -H, -H, -D), segment("Wall3E", H, -H, H, -D), segment("Wall3S", -H, -D, H, -D),
    segment("Wall4N", -H, H, -D, H), segment("Wall4S", -H, -H, -D, -H), segment("Wall4W", -D, -H, -D, H),
]

# Houses and trees: obstacles that shape the streets.
HOUSE_COLORS = ["#c9a27e", "#b5836a", "#d8c3a5", "#a98467", "#c7b198"]
houses = [
    (-10, 9, 5, 4, 15), (9, 10, 4, 5, -10), (10, -8, 6, 4, 0),
    (-4, 33, 6, 5, 0), (11, 44, 5, 5, 20), (-12, 47, 4, 6, 0), (8, 29, 4, 3, 0),
    (33, 9, 5, 5, 0), (45, -8, 6, 4, 10), (30, -11, 4, 4, 0), (48, 12, 4, 4, 0),
    (-9, -31, 5, 5, 0), (10, -44, 6, 4, -15), (12, -29, 4, 4, 0), (-11, -48, 5, 4, 0),
    (-33, -8, 5, 5, 0), (-45, 10, 4, 6, 20), (-30, 11, 4, 4, 0), (-48, -12, 5, 4, 0),
]
obstacles = []
for i, (x, z, sx, sz, rot) in enumerate(houses):
    obstacles.append({"name": f"House{i}", "position": [x, 1.5, z], "rotation": [0, rot, 0], "scale": [sx, 3, sz],
                      "components": [comp("Collider", shape="box", layer="Wall"),
                                     comp("MeshRenderer", mesh="box", color=HOUSE_COLORS[i % len(HOUSE_COLORS)])],
                      "children": [{"name": "Roof", "position": [0, 0.85, 0], "scale": [1.25, 0.7, 1.25],
                                    "components": [comp("MeshRenderer", mesh="cone", color="#9c4a3c")]},
                                   {"name": "Door", "position": [0, -0.2, -0.51], "scale": [0.18, 0.6, 0.02],
                                    "components": [comp("MeshRenderer", mesh="box", color="#4a3222")]}]})
trees = [(-15, -3), (15, 4), (-6, 15), (5, -16), (-16, 27), (16, 52), (0, 51), (27, -16), (52, 0), (38, 16),
         (-16, -52), (16, -36), (0, -51), (-27, 16), (-52, 0), (-38, -16), (3, 8), (-13, -16)]
for i, (x, z) in enumerate(trees):
    obstacles.append({"name": f"Tree{i}", "position": [x, 0, z],
                      "components": [comp("Collider", shape="circle", radius=0.6, layer="Wall")],
                      "children": [{"name": "Trunk", "position": [0, 0.75, 0], "scale": [0.35, 1.5, 0.35],
                                    "components": [comp("MeshRenderer", mesh="cylinder", color="#6b4a2f")]},
                                   {"name": "Crown", "position": [0, 2.6, 0], "scale": [2.4, 2.8, 2.4],
                                    "components": [comp("MeshRenderer", mesh="cone", color="#4d7c43")]},
                                   {"name": "Top", "position": [0, 3.6, 0], "scale": [1.6, 1.8, 1.6],
                                    "components": [comp("MeshRenderer", mesh="cone", color="#5a8c4c")]}]})

# ---- gates -------------------------------------------------------------------
# Gate i opens when the reaper rises from level i to i + 1; nextReqExp is the
# lifetime experience needed for that.
GATES = [  # name, position, yaw, level, nextReqExp
    ("GateNorth", [0, 0, H], 0, 1, 250),
    ("GateEast", [H, 0, 0], 90, 2, 2200),
    ("GateSouth", [0, 0, -H], 180, 3, 9000),
    ("GateWest", [-H, 0, 0], 270, 4, 26000),
]
gates = []
notices = []
for name, pos, yaw, level, req in GATES:
    leaf = lambda side: {"name": "Leaf", "position": [side * GAP / 2, 1.25, 0], "scale": [GAP, 2.5, 0.3],
                         "components": [comp("MeshRenderer", mesh="box", color="#5b3b2a")]}
    gates.append({"name": name, "position": pos, "rotation": [0, yaw, 0],
                  "components": [comp("Collider", shape="box", size=[2 * GAP, 1, WALL], layer="Wall"),
                                 comp("Level", nextReqExp=req, level=level, boxCollider=".",
                                      levelRequired=f"UI/Notices/{name}Notice", leftDoor="./LeftDoor",
                                      rightDoor="./RightDoor")],
                  "children": [{"name": "LeftDoor", "position": [-GAP, 0, 0], "children": [leaf(1)]},
                               {"name": "RightDoor", "position": [GAP, 0, 0], "children": [leaf(-1)]}]})
    notices.append({"name": f"{name}Notice", "active": False,
                    "components": [comp("RectTransform", anchorMin=[0.5, 0.62], anchorMax=[0.5, 0.62], size=[640, 120]),
                                   comp("Image", sprite="panel", color=[0.12, 0.1, 0.16, 0.85])],
                    "children": [{"name": "Text", "components": [
                        comp("RectTransform", anchorMin=[0, 0], anchorMax=[1, 1], size=[0, 0]),
                        comp("Label", text=f"LEVEL {level} REQUIRED", fontSize=52, color=[1, 0.85, 0.4, 1])]}]})

# ---- humans ------------------------------------------------------------------
# (template, area, catchTimer, soul, experience, capacity, movementSpeed, isFear, colour, scale)
HUMANS = [
    ("Villager", 0, 0.6, 1, 10, 1, 2.0, False, "#e0c9a6", 1.0),
    ("Farmer", 0, 0.8, 2, 14, 1, 2.2, False, "#c9b27a", 1.05),
    ("Child", 0, 0.5, 1, 8, 1, 2.6, True, "#f0d2b8", 0.75),
    ("Merchant", 1, 1.1, 4, 30, 2, 2.4, False, "#a3c4dc", 1.05),
    ("Guard", 1, 1.4, 5, 38, 2, 2.0, False, "#8899aa", 1.15),
    ("Maid", 1, 1.0, 3, 26, 1, 2.8, True, "#e6b8c8", 0.95),
    ("Noble", 2, 1.8, 9, 70, 3, 2.6, True, "#b48ad6", 1.1),
    ("Monk", 3, 2.4, 14, 130, 3, 2.2, False, "#c58b4b", 1.1),
    ("Knight", 3, 2.8, 18, 160, 4, 2.4, False, "#9aa3ad", 1.25),
    ("Wizard", 4, 3.4, 26, 260, 4, 2.8, True, "#5a6fd6", 1.15),
    ("King", 4, 4.0, 34, 340, 5, 2.2, True, "#e3c23d", 1.3),
]
HAT_COLORS = ["#7a5c3a", "#3a4f7a", "#6a2f7a", "#7a7a7a", "#d4b030"]
templates.append({"name": "Rope", "components": [comp("Polyline", width=0.12, color=[0.55, 0.85, 1.0, 1.0]),
                                                 comp("DeathArm", lineRenderer=".", vertexCount=12)]})
templates.append({"name": "DeathFx", "components": [comp("ParticleEffect", duration=0.8, destroyWhenDone=True,
                                                         color=[0.9, 0.95, 1, 1], particles=30)]})
for (tname, area, catch, soul, exp, cap, speed, fear, color, scale) in HUMANS:
    templates.append({
        "name": tname, "scale": [scale, scale, scale],
        "components": [
            comp("Rigidbody", mass=1, drag=4),
            comp("Collider", shape="capsule", direction="y", radius=0.4, height=1.8, layer="Catchable"),
            comp("Animator", controller="human"),
            comp("Catchable", catchTimer=catch, capacity=cap, soul=soul, experience=exp, deathParticle="#DeathFx"),
            comp("EnemyController", rb=".", colld=".", catchable=".", humanAnim=".", movementSpeed=speed,
                 rotationSpeed=300, isFear=fear)],
        "children": [
            {"name": "Body", "position": [0, 0.8, 0], "scale": [0.72, 0.68, 0.72],
             "components": [comp("MeshRenderer", mesh="capsule", color=color)]},
            {"name": "Head", "position": [0, 1.78, 0], "scale": [0.52, 0.52, 0.52],
             "components": [comp("MeshRenderer", mesh="sphere", color="#f1c8a0")]},
            {"name": "Hat", "position": [0, 2.12, 0], "scale": [0.5, 0.35, 0.5],
             "components": [comp("MeshRenderer", mesh="cone" if area in (0, 4) else "cylinder",
                                 color=HAT_COLORS[area])]},
            # Sized so its number reads at 11 CSS pixels or more on the smallest phone.
            {"name": "CatchBar", "position": [0, 2.95, 0], "components": [
            comp("Canvas", worldSpace=True, worldScale=0.01), comp("Billboard"), comp("CatchableUI", fillProgress="./Bar")],
            "children": [{"name": "Bar", "components": [
                comp("RectTransform", size=[170, 62]),
                comp("FillProgress", fillBarImage="./Fill", backgroundImage="./Back", fillBarText="./Value")],
                "children": [
                    {"name": "Back", "components": [comp("RectTransform", size=[170, 62]),
                                                    comp("Image", sprite="bar", base=[0.1, 0.1, 0.12, 0.85])]},
                    {"name": "Fill", "components": [comp("RectTransform", size=[162, 54]),
                                                    comp("Image", sprite="bar", color="#e0504a", fill="horizontal",
                                                         fillAmount=1)]},
                    {"name": "Value", "components": [comp("RectTransform", size=[170, 62]),
                                                     comp("Label", text="100", fontSize=56)]}]}]}]})

# Groups: name, count, patrol centre, patrol radius, spawn points.
# Ropes reach through walls: a patrol square behind a gate keeps at least 9
# units from anywhere the reaper can stand outside its area (up to 19 from the
# centre in area 0), more than the radius table's largest radius (6.8) plus a
# human's body. The town's tests check it.
GROUPS = [
    ("01", 6, (-8, -2), 9, [(-12, -4), (-4, 0), (-8, 3)]),
    ("02", 5, (9, 1), 8, [(6, 2), (13, -2)]),
    ("03", 4, (2, 12), 6, [(0, 12), (5, 13)]),
    ("11", 5, (-10, 38), 8, [(-12, 36), (-6, 42)]),
    ("12", 4, (9, 36), 8, [(7, 38), (12, 33)]),
    ("13", 3, (0, 46), 7, [(2, 45), (-3, 48)]),
    ("21", 8, (41, 0), 12, [(34, 2), (42, -3), (38, 6)]),
    ("31", 4, (-8, -40), 9, [(-7, -38), (-11, -43)]),
    ("32", 4, (8, -38), 9, [(6, -36), (11, -38)]),
    ("41", 4, (-38, -8), 9, [(-36, -7), (-41, -10)]),
    ("42", 4, (-38, 8), 9, [(-36, 7), (-42, 10)]),
]
patrols = [{"name": f"Patrol{g}", "position": [cx, 0, cz], "components": [comp("PatrolPoint", radius=r)]}
           for (g, _, (cx, cz), r, _) in GROUPS]
spawns = []
for (g, _, _, _, points) in GROUPS:
    spawns.append({"name": f"Spawn{g}", "children": [{"name": f"P{i}", "position": [x, 0, z]}
                                                      for i, (x, z) in enumerate(points)]})

area_templates = {a: [h[0] for h in HUMANS if h[1] == a] for a in range(5)}
lm = comp("LevelManager", soulHouse="SoulHouse", death="Reaper", experienceManager="Managers",
          levels=[f"Town/Gates/{g[0]}" for g in GATES],
          patrolPoints=[f"Town/Patrols/Patrol{g[0]}" for g in GROUPS])
for a in range(5):
    lm[f"level{a}Enemies"] = [f"#{t}" for t in area_templates[a]]
for (g, count, _, _, points) in GROUPS:
    lm[f"spawnPoints{g}"] = [f"Town/Spawns/Spawn{g}/P{i}" for i in range(len(points))]
    lm[f"level{g}"] = count

# ---- the scene -----------------------------------------------------------------
objects.append({"name": "Ground", "scale": [2 * D + 8, 1, 2 * D + 8],
                "components": [comp("MeshRenderer", mesh="plane", color="#6f8f5a")]})
STREET = "#c9b48c"
streets = [
    {"name": "StreetNS", "position": [0, 0.02, 0], "scale": [4, 1, 2 * D], "components": [
        comp("MeshRenderer", mesh="plane", color=STREET)]},
    {"name": "StreetEW", "position": [0, 0.02, 0], "scale": [2 * D, 1, 4], "components": [
        comp("MeshRenderer", mesh="plane", color=STREET)]},
    {"name": "Plaza", "position": [-12, 0.015, -12], "scale": [9, 1, 9], "components": [
        comp("MeshRenderer", mesh="plane", color="#b9a27a")]},
]
objects.append({"name": "Town", "children": [
    {"name": "Streets", "children": streets},
    {"name": "Walls", "children": walls},
    {"name": "Obstacles", "children": obstacles},
    {"name": "Gates", "children": gates},
    {"name": "Patrols", "children": patrols},
    {"name": "Spawns", "children": spawns},
]})
objects.append({"name": "Managers", "components": [
    comp("CurrencyManager"), comp("ExperienceManager"), lm,
    comp("UpgradeManager", capacitySO="Data/CapacityTable", movementSO="Data/MovementTable",
         radiusSO="Data/RadiusTable", catchingSpeedSO="Data/CatchingSpeedTable", ropeSO="Data/RopeTable",
         death="Reaper", currencyManager="Managers", upgradeView="UI/Screens/UpgradeMenu"),
    comp("ViewManager", viewController="UI", inGameView="UI/Screens/HUD", upgradeView="UI/Screens/UpgradeMenu",
         currencyManager="Managers", experienceManager="Managers", soulHouse="SoulHouse", death="Reaper"),
    comp("AdManager", intersititialTimer=0, rewardedTimer=0, rewardedButton="UI/Screens/HUD/RewardedButton",
         coinText="UI/Screens/HUD/RewardedButton/Amount", upgradeManager="Managers", currencyManager="Managers"),
    comp("AttributionManager"), comp("AppServicesManager"), comp("SocialManager")]})
objects.append({
    "name": "Reaper", "position": [0, 0, 0],
    "components": [
        comp("Rigidbody", mass=1, freezeRotation=True),
        comp("Collider", shape="capsule", direction="y", radius=0.5, height=2, layer="Player"),
        comp("Animator", controller="reaper"),
        comp("InputManager", joystick="UI/Joystick"),
        comp("Controller", speed=5, rb=".", inputManager=".", cameraManager="CameraRig", charAnimator=".",
             death=".", isJoystick=True, upKey="UpArrow", downKey="DownArrow", leftKey="LeftArrow",
             rightKey="RightArrow"),
        comp("Death", controller=".", detectRadius=3.5, deathPower=0.5, catchingSpeed=1,
             catchableLayerMask=["Catchable"], deathEntrance="./Entrance", maxCatchingRopes=2,
             currencyManager="Managers", experienceManager="Managers", deathArmPrefab="#Rope", maxCapacity=10),
    ],
    "children": [
        {"name": "Robe", "position": [0, 0.95, 0], "scale": [0.95, 0.85, 0.95],
         "components": [comp("MeshRenderer", mesh="capsule", color="#2b2233")]},
        {"name": "Hood", "position": [0, 2.0, 0], "scale": [0.78, 0.8, 0.78],
         "components": [comp("MeshRenderer", mesh="sphere", color="#1d1624")]},
        {"name": "EyeL", "position": [-0.14, 2.02, 0.33], "scale": [0.12, 0.12, 0.12],
         "components": [comp("MeshRenderer", mesh="sphere", color="#8ff3ff")]},
        {"name": "EyeR", "position": [0.14, 2.02, 0.33], "scale": [0.12, 0.12, 0.12],
         "components": [comp("MeshRenderer", mesh="sphere", color="#8ff3ff")]},
        {"name": "Handle", "position": [0.62, 1.3, 0.15], "rotation": [8, 0, -6], "scale": [0.09, 2.5, 0.09],
         "components": [comp("MeshRenderer", mesh="cylinder", color="#6b4a2f")]},
        {"name": "Blade", "position": [0.5, 2.5, 0.5], "rotation": [0, 30, 0], "scale": [0.06, 0.16, 0.95],
         "components": [comp("MeshRenderer", mesh="box", color="#d8e0e8")]},
        {"name": "Entrance", "position": [0, 1.2, 0.3]},
        {"name": "RangeRing", "position": [0, 0.05, 0], "rotation": [90, 0, 0],
         # The ring's rectangle is 1.55 x the radius in canvas units; this scale makes its diameter the radius's.
         "components": [comp("Canvas", worldSpace=True, worldScale=2 / 1.55), comp("DeathRing", deathRingImage="./Ring")],
         "children": [{"name": "Ring", "components": [comp("RectTransform", size=[100, 100]),
                                                      comp("Image", sprite="ring", color=[0.6, 0.9, 1.0, 0.55])]}]}]})
objects.append({
    "name": "CameraRig", "position": [0, 19.7, -13.8], "rotation": [55, 0, 0],
    "components": [comp("Camera", orthographic=True, orthographicSize=14, background=[0.45, 0.6, 0.75, 1]),
                   comp("Animator", controller="camera"),
                   comp("CameraManager", mainCam=".", camAnimator=".", player="Reaper", modifiedOffsetCoeff=2,
                        modifierOffsetLerpCoeff=3, minSize=14, maxSize=16)]})
objects.append({
    "name": "SoulHouse", "position": [-12, 0, -12],
    "components": [comp("Collider", shape="box", size=[5, 1, 5], isTrigger=True),
                   comp("Base", soulParticle="./SoulFx", navigator="HomePointer"),
                   ],
    "children": [{"name": "Walls", "position": [0, 1.25, 0], "scale": [4.2, 2.5, 4.2],
                  "components": [comp("MeshRenderer", mesh="cylinder", color="#7b5fa8")]},
                 {"name": "Roof", "position": [0, 3.4, 0], "scale": [5.2, 1.8, 5.2],
                  "components": [comp("MeshRenderer", mesh="cone", color="#4b3676")]},
                 {"name": "Glow", "position": [0, 0.05, 0], "scale": [6, 0.1, 6],
                  "components": [comp("MeshRenderer", mesh="cylinder", color="#b9a3ff")]},
                 {"name": "SoulFx", "position": [0, 2, 0],
                  "components": [comp("ParticleEffect", duration=1.2, color=[0.7, 0.9, 1, 1], particles=40)]}]})
UI_INDEX = len(objects)

# ---- screens, HUD, upgrade menu -------------------------------------------------
def rect(anchor, size, pos=(0, 0), pivot=(0.5, 0.5), stretch=None):
    if stretch:
        return comp("RectTransform", anchorMin=stretch[0], anchorMax=stretch[1], size=list(size),
                    anchoredPosition=list(pos), pivot=list(pivot))
    return comp("RectTransform", anchorMin=list(anchor), anchorMax=list(anchor), size=list(size),
                anchoredPosition=list(pos), pivot=list(pivot))


def label(name, text, anchor, size, pos=(0, 0), font=44, color=(1, 1, 1, 1), align="center"):
    # A left- or right-aligned label is placed by its left or right edge.
    pivot = {"left": (0, 0.5), "right": (1, 0.5)}.get(align, (0.5, 0.5))
    return {"name": name, "components": [rect(anchor, size, pos, pivot=pivot),
                                         comp("Label", text=text, fontSize=font, color=list(color), align=align)]}


def button(name, text, anchor, size, pos=(0, 0), color="#6c4bb6", font=40, extra=None):
    children = [label("Text", text, (0.5, 0.5), size, font=font)]
    if extra:
        children += extra
    return {"name": name, "components": [rect(anchor, size, pos), comp("Image", sprite="button", color=color),
                                         comp("Button")], "children": children}


FULL = ((0, 0), (1, 1))
# Sizes in reference units (1080 across a portrait phone; a phone held sideways
# turns the reference, 1080 up). On the smallest phone (360x640 CSS pixels) a
# unit is a third of a pixel: texts are 36 units or more (12 px) and buttons
# 140 units or more (46 px) each way.
hud = {"name": "HUD", "components": [rect(None, (0, 0), stretch=FULL), comp(
    "InGameView", canvasParent=".", experience="./TopBar/Experience", level="./TopBar/LevelBadge/Level",
    souls="./TopBar/Souls", capacity="./TopBar/Capacity", upgradeButton="./UpgradeButton",
    noCapacity="./NoCapacity", settingsButton="./SettingsButton")],
    "children": [
        {"name": "TopBar", "components": [rect((0.5, 1), (1040, 200), (0, -20), pivot=(0.5, 1)),
                                          comp("Image", sprite="panel", color=[0.08, 0.06, 0.12, 0.55])],
         "children": [
             {"name": "LevelBadge", "components": [rect((0, 0.5), (150, 150), (100, 0)),
                                                   comp("Image", sprite="round", color="#6c4bb6")],
              "children": [label("Level", "0", (0.5, 0.5), (150, 150), font=72)]},
             label("ExperienceCaption", "EXP", (0, 0.5), (110, 60), (200, 45), font=36, color=(0.8, 0.8, 1, 1),
                   align="left"),
             label("Experience", "0/150", (0, 0.5), (380, 70), (320, 45), font=44, align="left"),
             label("SoulsCaption", "SOULS", (0, 0.5), (140, 60), (200, -45), font=36, color=(0.7, 0.95, 1, 1),
                   align="left"),
             label("Souls", "0", (0, 0.5), (300, 70), (350, -45), font=48, align="left"),
             label("CapacityCaption", "LOAD", (1, 0.5), (160, 50), (-40, 45), font=36, color=(1, 0.85, 0.6, 1),
                   align="right"),
             label("Capacity", "0/10", (1, 0.5), (300, 80), (-40, -35), font=52, align="right")]},
        button("UpgradeButton", "UPGRADE", (1, 0), (340, 150), (-200, 260), color="#3fa36b", font=44),
        {"name": "RewardedButton", "components": [
            rect((0, 0), (340, 160), (200, 265)), comp("Image", sprite="button", color="#d99a2b"),
            comp("Button", target="Managers:AdManager", action="ShowRewarded")],
         "children": [label("Caption", "FREE", (0.5, 0.5), (300, 60), (0, 35), font=36),
                      label("Amount", "0", (0.5, 0.5), (300, 70), (0, -25), font=48)]},
        # The player's settings (sound, vibration, steering) belong to the view, which opens them from here.
        button("SettingsButton", "SETTINGS", (0, 1), (230, 140), (145, -310), color="#4b5b8a", font=36),
        {"name": "NoCapacity", "active": False, "components": [rect((0.5, 0.7), (1000, 130)),
                                                             comp("Image", sprite="panel", color=[0.6, 0.1, 0.1, 0.9])],
         "children": [label("Text", "NO CAPACITY! GO TO THE SOUL HOUSE", (0.5, 0.5), (980, 120), font=40)]},
    ]}

TRACKS = [("Capacity", "upgCapacity", "capacityCost", "capacityLevel", "CAPACITY"),
          ("Movement", "upgMovement", "movementCost", "movementLevel", "SPEED"),
          ("Radius", "upgRadius", "radiusCost", "radiusLevel", "RADIUS"),
          ("CatchSpeed", "upgCatchSpeed", "catchSpeedCost", "catchSpeedLevel", "CATCH SPEED"),
          ("Rope", "upgRope", "ropeCost", "ropeLevel", "ROPES")]
rows = []
view_fields = {}
info_fields = {}
for i, (key, bfield, cfield, lfield, title) in enumerate(TRACKS):
    y = 285 - i * 165
    rows.append({"name": key, "components": [rect((0.5, 0.5), (950, 150), (0, y)),
                                             comp("Image", sprite="panel", color=[0.16, 0.12, 0.24, 0.95])],
                 "children": [label("Title", title, (0, 0.5), (400, 64), (30, 32), font=44, align="left"),
                              label("Level", "Lv.1", (0, 0.5), (130, 56), (30, -38), font=36,
                                    color=(0.8, 0.8, 1, 1), align="left"),
                              label("Value", "", (0, 0.5), (330, 56), (170, -38), font=38,
                                    color=(0.75, 1, 0.8, 1), align="left"),
                              button("Buy", "", (1, 0.5), (300, 136), (-170, 0), color="#3fa36b",
                                     extra=[label("Cost", "0", (0.5, 0.5), (280, 110), font=48)])]})
    view_fields[bfield] = f"./Panel/{key}/Buy"
    view_fields[cfield] = f"./Panel/{key}/Buy/Cost"
    view_fields[lfield] = f"./Panel/{key}/Level"
    info_fields[key[0].lower() + key[1:] + "Value"] = f"./Panel/{key}/Value"
view_fields["exitBttn"] = "./Panel/Exit"
# The menu fits a phone held sideways (1080 units up): a title row with the
# balance and CLOSE, then the five tracks.
menu = {"name": "UpgradeMenu", "components": [rect(None, (0, 0), stretch=FULL),
                                              comp("Image", sprite="box", color=[0, 0, 0, 0.55]),
                                              comp("UpgradeView", canvasParent=".", **view_fields),
                                              comp("UpgradeMenuInfo", upgradeManager="Managers",
                                                   currencyManager="Managers", balance="./Panel/Balance",
                                                   capacityTable="Data/CapacityTable",
                                                   movementTable="Data/MovementTable",
                                                   radiusTable="Data/RadiusTable",
                                                   catchSpeedTable="Data/CatchingSpeedTable",
                                                   ropeTable="Data/RopeTable", **info_fields)],
        "children": [{"name": "Panel", "components": [rect((0.5, 0.5), (1000, 1040)),
                                                      comp("Image", sprite="panel", color=[0.1, 0.08, 0.15, 0.97])],
                      "children": [label("Title", "UPGRADES", (0, 1), (360, 100), (40, -80), font=56, align="left"),
                                   label("Balance", "SOULS 0", (0, 1), (330, 70), (410, -80), font=44,
                                         color=(0.7, 0.95, 1, 1), align="left")] + rows + [
                          button("Exit", "CLOSE", (1, 1), (230, 140), (-145, -80), color="#b6454b")]}]}

# Upgrade tables: (track, [(value, cost), ...]); row 0 is level 1.
TABLES = {
    "Capacity": [(6, 20), (14, 45), (18, 80), (23, 130), (28, 200), (34, 300), (40, 430), (47, 600), (55, 820),
                 (64, 1100), (74, 1450), (85, 1900), (97, 2450), (110, 3100)],
    "Movement": [(5.0, 25), (5.4, 55), (5.8, 95), (6.2, 150), (6.6, 230), (7.0, 340), (7.4, 480), (7.8, 660),
                 (8.2, 890), (8.6, 1180), (9.0, 1540), (9.4, 2000)],
    "Radius": [(3.5, 30), (3.8, 65), (4.1, 110), (4.4, 170), (4.7, 260), (5.0, 380), (5.3, 540), (5.6, 750),
               (5.9, 1020), (6.2, 1350), (6.5, 1760), (6.8, 2250)],
    "CatchingSpeed": [(1.0, 30), (1.1, 60), (1.2, 100), (1.32, 160), (1.45, 240), (1.6, 350), (1.75, 500),
                      (1.9, 690), (2.1, 930), (2.3, 1230), (2.5, 1600), (2.75, 2050)],
    "Rope": [(1, 40), (2, 90), (2, 160), (3, 260), (3, 400), (4, 580), (4, 820), (5, 1120), (5, 1500), (6, 2000)],
}
tables = [{"name": f"{k}Table", "components": [comp("UpgradesSO", upgrades=[{"value": v, "cost": c} for v, c in rows_])]}
          for k, rows_ in TABLES.items()]
objects.append({"name": "Data", "children": tables})

pointer = {"name": "HomePointer", "position": [0, 0.4, 0],
           "components": [comp("HomeNavigator", distanceText="./Label/Back/Distance", player="Reaper")],
           "children": [{"name": "Arrow", "position": [0, 0, 1.6], "rotation": [90, 0, 0], "scale": [0.6, 0.8, 0.6],
                         "components": [comp("MeshRenderer", mesh="cone", color="#ffd34d")]},
                        # Beyond the arrow's tip and low, so it clears the arrow whichever way it points.
                        {"name": "Label", "position": [0, 0.5, 3.1],
                         "components": [comp("Canvas", worldSpace=True, worldScale=0.01), comp("Billboard")],
                         "children": [{"name": "Back", "components": [
                                          rect((0.5, 0.5), (190, 78)),
                                          comp("Image", sprite="panel", color=[0.08, 0.06, 0.12, 0.6])],
                                       "children": [label("Distance", "0M", (0.5, 0.5), (190, 78), font=60,
                                                          color=(1, 0.9, 0.4, 1))]}]}]}
objects.append(pointer)

objects.insert(UI_INDEX, {"name": "UI", "components": [
    comp("Canvas", referenceWidth=1080, referenceHeight=1920),
    comp("ViewController", _startingView="./Screens/HUD", _views=["./Screens/HUD", "./Screens/UpgradeMenu"])],
    "children": [
        {"name": "Screens", "children": [hud, menu]},
        {"name": "Joystick", "components": [comp("Joystick", deadZone=0.05, handleRange=110)]},
        {"name": "Notices", "children": notices}]})

# The reaper walks through crowds instead of getting stuck in them.
scene = {"layers": ["Default", "Wall", "Player", "Catchable", "UI"], "ignoreCollisions": [["Player", "Catchable"]],
         "objects": objects, "templates": templates}
import sys


# ---- a larger town, for benchmarks ---------------------------------------------
# `--humans N` writes this town enlarged in proportion for N humans: every length
# on the ground grows by sqrt(N / today's count), so the crowd keeps today's
# density; each group keeps its share of the humans; and each group's spawn
# points are spread over its patrol square, clear of walls, houses and trees, so
# no crowd starts in a heap. The reaper, the humans and the tuning stay as they are.
def enlarge(scene, humans):
    import math
    lm = next(c for o in scene["objects"] for c in o.get("components", []) if c["type"] == "LevelManager")
    names = [k[len("spawnPoints"):] for k in lm if k.startswith("spawnPoints")]
    total = sum(lm[f"level{g}"] for g in names)
    f = math.sqrt(humans / total)
    town = next(o for o in scene["objects"] if o["name"] == "Town")
    part = {c["name"]: c for c in town["children"]}
    solid = []  # (x, z, half x, half z, yaw in degrees) or (x, z, radius)
    for group in ("Streets", "Walls", "Obstacles", "Gates"):
        for o in part[group]["children"]:
            x, y, z = o.get("position", [0, 0, 0])
            o["position"] = [x * f, y, z * f]
            sx, sy, sz = o.get("scale", [1, 1, 1])
            o["scale"] = [sx * f, sy, sz * f]
            col = next((c for c in o.get("components", []) if c["type"] == "Collider"), None)
            if group == "Streets" or not col:
                continue
            yaw = o.get("rotation", [0, 0, 0])[1]
            if col["shape"] == "circle":
                solid.append((x * f, z * f, col["radius"] * max(sx, sz) * f))
            else:
                size = col.get("size", [1, 1, 1])
                solid.append((x * f, z * f, size[0] * sx * f / 2, size[2] * sz * f / 2, yaw))
    for o in scene["objects"]:
        if o["name"] == "Ground":
            o["scale"] = [o["scale"][0] * f, 1, o["scale"][2] * f]
        if o["name"] == "SoulHouse":
            o["position"] = [o["position"][0] * f, o["position"][1], o["position"][2] * f]

    def clear(x, z, margin=1.0):
        for s in solid:
            if len(s) == 3:
                if math.hypot(x - s[0], z - s[1]) < s[2] + margin:
                    return False
                continue
            a = math.radians(s[4])
            dx, dz = x - s[0], z - s[1]
            lx, lz = dx * math.cos(a) - dz * math.sin(a), dx * math.sin(a) + dz * math.cos(a)
            if abs(lx) < s[2] + margin and abs(lz) < s[3] + margin:
                return False
        return True

    # Largest remainders, so the shares add up to exactly `humans`.
    exact = {g: lm[f"level{g}"] * humans / total for g in names}
    counts = {g: int(v) for g, v in exact.items()}
    for g in sorted(names, key=lambda g: exact[g] - counts[g], reverse=True)[:humans - sum(counts.values())]:
        counts[g] += 1
    patrols = {o["name"][len("Patrol"):]: o for o in part["Patrols"]["children"]}
    spawns = {o["name"][len("Spawn"):]: o for o in part["Spawns"]["children"]}
    for g in names:
        pp = patrols[g]
        cx, _, cz = pp["position"]
        pp["position"] = [cx * f, 0, cz * f]
        point = next(c for c in pp["components"] if c["type"] == "PatrolPoint")
        point["radius"] *= f
        r = point["radius"] - 1.0
        # About three candidate points per human, at most 28 x 28 a group so
        # that the town of 10,000 stays within what a scene file may make.
        n = min(28, max(1, math.ceil(math.sqrt(3 * max(counts[g], 1)))))
        grid = [(cx * f - r + 2 * r * (i + 0.5) / n, cz * f - r + 2 * r * (j + 0.5) / n)
                for i in range(n) for j in range(n)]
        points = [p for p in grid if clear(*p)] or [(cx * f, cz * f)]
        spawns[g]["children"] = [{"name": f"P{i}", "position": [x, 0, z]} for i, (x, z) in enumerate(points)]
        lm[f"spawnPoints{g}"] = [f"Town/Spawns/Spawn{g}/P{i}" for i in range(len(points))]
        lm[f"level{g}"] = counts[g]


args = sys.argv[1:]
if "--humans" in args:
    i = args.index("--humans")
    enlarge(scene, int(args[i + 1]))
    del args[i:i + 2]
out = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "town.json")
with open(out, "w") as f:
    json.dump(scene, f, indent=1)
    f.write("\n")
print("wrote", os.path.normpath(out))
